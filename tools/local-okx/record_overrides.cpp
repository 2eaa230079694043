// Order record overrides of the local exchange, applied in the order queued.
#include "record_overrides.h"

namespace zarner::local_okx {

void RecordOverrides::add(const RecordOverride& item) {
  if (item.count > 0) queue_.push_back(item);
}

void RecordOverrides::clear() { queue_.clear(); }

void RecordOverrides::apply_next(nlohmann::ordered_json& record) {
  if (queue_.empty()) return;
  RecordOverride& front = queue_.front();
  // A replaced field keeps its place in the record; an added one comes last.
  for (const auto& [field, value] : front.fields.items()) record[field] = value;
  for (const auto& field : front.remove) record.erase(field);
  if (--front.count <= 0) queue_.pop_front();
}

}  // namespace zarner::local_okx
