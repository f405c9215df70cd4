#include "client/bridge/bridge_args.h"

namespace vestrel::bridge {

namespace {

const Json &argument(const Json &args, std::string_view name, bool (Json::*isType)() const noexcept)
{
    auto it = args.is_object() ? args.find(std::string(name)) : args.end();
    if (!args.is_object() || it == args.end() || !((*it).*isType)()) {
        throw ArgumentError("argument manquant ou invalide : " + std::string(name));
    }
    return *it;
}

} // namespace

bool boolArg(const Json &args, std::string_view name)
{
    return argument(args, name, &Json::is_boolean).get<bool>();
}

std::string stringArg(const Json &args, std::string_view name)
{
    return argument(args, name, &Json::is_string).get<std::string>();
}

int64_t integerArg(const Json &args, std::string_view name)
{
    return argument(args, name, &Json::is_number_integer).get<int64_t>();
}

} // namespace vestrel::bridge
