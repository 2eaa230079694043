// Figures keep their kind through the report's arithmetic so that the files
// can tell a sum over no value (0) from a sum of zeros (0.0).
#include "accountant/snapshot_report.h"

#include "common/number_text.h"

namespace zarner {

double as_double(const Figure& figure) {
  return std::visit([](auto value) { return static_cast<double>(value); }, figure);
}

std::string figure_text(const Figure& figure) {
  return std::visit([](auto value) { return plain_number(value); }, figure);
}

Figure plus(const Figure& sum, double value) { return as_double(sum) + value; }

Figure minus(const Figure& a, const Figure& b) {
  if (std::holds_alternative<std::int64_t>(a) && std::holds_alternative<std::int64_t>(b)) {
    return std::get<std::int64_t>(a) - std::get<std::int64_t>(b);
  }
  return as_double(a) - as_double(b);
}

}  // namespace zarner
