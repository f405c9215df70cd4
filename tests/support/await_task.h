#pragma once
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace vestrel::test {

// Runs a task to its end on a nested event loop and returns its value or rethrows its exception.
// (QCoro::waitFor alone never returns when the task throws.)
template <typename T> T await(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(run());
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto run = [&]() -> QCoro::Task<> {
            try {
                result.emplace(co_await std::move(task));
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(run());
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace vestrel::test
