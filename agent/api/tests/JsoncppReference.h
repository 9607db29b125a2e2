#pragma once

// jsoncpp's own reader, as the client read every answer before it read plain JSON directly: the
// reference that the tests and the fuzz target of the direct readers compare with.

#include <memory>
#include <string>

#include <json/reader.h>

namespace apitest {

// True, with root filled, when jsoncpp takes the text; false when it refuses or throws.
inline bool ReadWithJsoncpp(const std::string& text, Json::Value& root) {
    static thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const Json::Exception&) {
        return false;
    }
}

}  // namespace apitest
