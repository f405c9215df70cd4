/*
 * Reads typed named arguments out of a call's args object and refuses anything else through
 * require, which throws ArgumentError with the fixed prefix and the argument's name. Required
 * readers go through argument(); optional readers go through present(), which treats absence and
 * null alike. The composite readers (string lists, hex ids, keys) build on the plain readers and
 * add one more check, so a missing value and a malformed one give the same error text.
 */
#include "client/bridge/bridge_args.h"

#include "client/common/hex.h"

namespace vestrel::bridge {

namespace {

constexpr const char *kBadArgument = "argument manquant ou invalide : ";

// Takes a pointer to one of Json's type tests, so one helper serves every type.
const Json &argument(const Json &args, std::string_view name, bool (Json::*isType)() const noexcept)
{
    // The end() sentinel avoids calling find on a non-object, so an args that is not an object is
    // refused under the argument's name.
    auto it = args.is_object() ? args.find(std::string(name)) : args.end();
    // A single check covers non-object args, a missing name and a wrong type, so all three give
    // the same message.
    require(args.is_object() && it != args.end() && ((*it).*isType)(), name);
    return *it;
}

// The argument when present and not null.
const Json *present(const Json &args, std::string_view name)
{
    if (!args.is_object())
        return nullptr;
    auto it = args.find(std::string(name));
    // An explicit null counts as absent, so {"limit":null} reads like {}.
    return it == args.end() || it->is_null() ? nullptr : &*it;
}

} // namespace

void require(bool accepted, std::string_view name)
{
    if (!accepted)
        throw ArgumentError(kBadArgument + std::string(name));
}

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
    // A JSON float such as 3.0 fails is_number_integer and is refused; 3 is accepted.
    return argument(args, name, &Json::is_number_integer).get<int64_t>();
}

std::optional<std::string> optionalStringArg(const Json &args, std::string_view name)
{
    const Json *value = present(args, name);
    if (!value)
        return std::nullopt;
    // Present but of the wrong type is refused rather than treated as absent: {"name":5} throws.
    require(value->is_string(), name);
    return value->get<std::string>();
}

std::optional<int64_t> optionalIntegerArg(const Json &args, std::string_view name)
{
    const Json *value = present(args, name);
    if (!value)
        return std::nullopt;
    require(value->is_number_integer(), name);
    return value->get<int64_t>();
}

std::vector<std::string> stringsArg(const Json &args, std::string_view name, size_t maxCount)
{
    const Json &list = argument(args, name, &Json::is_array);
    // The count is checked before any item is copied, so an oversized list is refused without
    // reading it.
    require(list.size() <= maxCount, name);
    std::vector<std::string> items;
    items.reserve(list.size());
    for (const auto &item : list) {
        // One non-string item refuses the whole list, under the list's name.
        require(item.is_string(), name);
        items.push_back(item.get<std::string>());
    }
    return items;
}

std::string hexIdArg(const Json &args, std::string_view name)
{
    std::string value = stringArg(args, name);
    require(isHex64(value), name);
    return value;
}

std::optional<std::string> optionalHexIdArg(const Json &args, std::string_view name)
{
    auto value = optionalStringArg(args, name);
    require(!value || isHex64(*value), name);
    return value;
}

std::string keyArg(const Json &args, std::string_view name, const KeyParser &parse)
{
    // The parser's result is returned, not the text given, so the caller always gets the canonical
    // form.
    const std::optional<std::string> key = parse(stringArg(args, name));
    require(key.has_value(), name);
    return *key;
}

std::optional<std::string> optionalKeyArg(const Json &args, std::string_view name, const KeyParser &parse)
{
    // Uses present() rather than optionalStringArg, so a present non-string value reaches
    // stringArg inside keyArg and is refused there.
    if (!present(args, name))
        return std::nullopt;
    return keyArg(args, name, parse);
}

} // namespace vestrel::bridge
