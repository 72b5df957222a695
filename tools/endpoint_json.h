// The endpoint object of the command's json and ndjson, and the one way
// they are written, for every event the command prints.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tools/endpoint_view.h"

nlohmann::ordered_json EndpointObject(const SnapshotEndpoint& endpoint);

// One line of JSON (or a document with indent), with U+2028 and U+2029
// escaped.
std::string Dump(const nlohmann::ordered_json& value, int indent = -1);
