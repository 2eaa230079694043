// Compensated (Neumaier) summation of a sequence of doubles, in sequence
// order: sums of lot quantities and costs stay exact where plain left-to-right
// addition drifts (0.1 + 0.2 + 0.3 gives 0.6, not 0.6000000000000001).
#pragma once

#include <cmath>

namespace zarner {

class NeumaierSum {
 public:
  void add(double x) {
    const double t = sum_ + x;
    if (std::fabs(sum_) >= std::fabs(x)) {
      correction_ += (sum_ - t) + x;
    } else {
      correction_ += (x - t) + sum_;
    }
    sum_ = t;
  }

  // s + c when the correction is non-zero and finite, else s; 0.0 when empty.
  double result() const {
    if (correction_ != 0.0 && std::isfinite(correction_)) return sum_ + correction_;
    return sum_;
  }

 private:
  double sum_ = 0.0;
  double correction_ = 0.0;
};

// The compensated sum of a range of doubles.
template <class Range>
double neumaier_sum(const Range& values) {
  NeumaierSum sum;
  for (double x : values) sum.add(x);
  return sum.result();
}

}  // namespace zarner
