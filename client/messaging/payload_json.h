#pragma once
#include "client/messaging/payload.h"

#include <nlohmann/json.hpp>

namespace vestrel::messaging {

// An outgoing payload from its JSON form: {"type":"text","text":…,"ttl":60},
// {"type":"react","id":…,"emoji":…}, {"type":"seen","ids":[…]} … with the payload's field names.
// Every field is checked; throws std::invalid_argument naming the first field that is wrong.
OutgoingPayload payloadFromJson(const nlohmann::ordered_json &j);

} // namespace vestrel::messaging
