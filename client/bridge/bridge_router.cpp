/*
 * Dispatches call texts to registered operations and turns their outcomes into answer texts.
 * handle checks parsing, then lookup, then the gate, and then runs a short operation in place or
 * starts a waiting one in m_calls; each path calls answer once. Exceptions become error answers
 * through failureText, so only UserError and ArgumentError texts reach the page.
 */
#include "client/bridge/bridge_router.h"

#include "client/bridge/bridge_args.h"
#include "client/common/one_line.h"
#include "client/common/user_error.h"

namespace vestrel::bridge {

namespace {
constexpr const char *kUnknownOperation = "opération inconnue : ";
constexpr const char *kInternalFailure = "erreur interne";
} // namespace

// Any other exception, std::runtime_error included, gives the fixed internal text.
std::string failureText(const std::exception &error)
{
    if (dynamic_cast<const UserError *>(&error) || dynamic_cast<const ArgumentError *>(&error)) {
        return oneLine(error.what());
    }
    return kInternalFailure;
}

BridgeRouter::BridgeRouter(QObject *parent) : QObject(parent)
{
    // The list is built at call time, so operations added later appear, this one included.
    add(kListOperations, [this](const Json &) {
        Json names = Json::array();
        for (const auto &name : operations()) {
            names.push_back(name);
        }
        return names;
    });
}

void BridgeRouter::add(const std::string &op, Operation operation)
{
    // Registering a name again replaces the earlier entry; each entry holds exactly one of sync or
    // async.
    m_operations[op] = Entry{std::move(operation), {}};
}

void BridgeRouter::addAsync(const std::string &op, AsyncOperation operation)
{
    m_operations[op] = Entry{{}, std::move(operation)};
}

bool BridgeRouter::has(std::string_view op) const
{
    // The transparent std::less<> lets a string_view be looked up without building a std::string.
    return m_operations.find(op) != m_operations.end();
}

std::vector<std::string> BridgeRouter::operations() const
{
    std::vector<std::string> names;
    names.reserve(m_operations.size());
    for (const auto &[name, entry] : m_operations) {
        names.push_back(name);
    }
    return names;
}

void BridgeRouter::handle(std::string_view text, Answer answer)
{
    Json id;
    auto call = parseCall(text, id);
    if (!call) {
        // The id may be null here when none could be read.
        answer(errorMessage(id, kMalformedCall));
        return;
    }
    auto it = m_operations.find(call->op);
    if (it == m_operations.end()) {
        answer(errorMessage(call->id, kUnknownOperation + call->op));
        return;
    }
    // The gate runs only after the name is found, so an unknown operation is reported as unknown
    // even when refused calls would be.
    if (m_gate) {
        if (auto refusal = m_gate(call->op)) {
            answer(errorMessage(call->id, *refusal));
            return;
        }
    }
    if (it->second.async) {
        // The coroutine owns copies of everything it needs: the table may change meanwhile.
        m_calls.start(runAsync(it->second.async, call->id, std::move(call->args), std::move(answer)));
        return;
    }
    // The answer is sent outside the try, so an exception thrown by answer itself is not caught
    // and answered a second time.
    std::string message;
    try {
        message = answerMessage(call->id, it->second.sync(call->args));
    } catch (const std::exception &error) {
        message = errorMessage(call->id, failureText(error));
    }
    answer(message);
}

// Static, with every parameter taken by value, so the coroutine refers to neither the router nor
// the caller's frame.
QCoro::Task<> BridgeRouter::runAsync(AsyncOperation operation, Json id, Json args, Answer answer)
{
    std::string message;
    try {
        Json result = co_await operation(std::move(args));
        message = answerMessage(id, result);
    } catch (const std::exception &error) {
        message = errorMessage(id, failureText(error));
    }
    answer(message);
}

void BridgeRouter::push(std::string_view event, const Json &fields)
{
    emit pushed(QString::fromStdString(eventMessage(event, fields)));
}

// pushState("chat", p) sends {"event":"state","store":"chat","patch":p}.
void BridgeRouter::pushState(std::string_view store, const Json &patch)
{
    Json fields = Json::object();
    fields["store"] = std::string(store);
    fields["patch"] = patch;
    push("state", fields);
}

} // namespace vestrel::bridge
