#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vestrel::app {

// What entering the application starts. Each subsystem registers its own start once the core is
// assembled; entering again (after the lock screen, say) starts nothing twice. Steps that belong
// to the end of onboarding (publishing the first lists) are kept apart and run once.
class AppServices {
public:
    using Start = std::function<void()>;

    void add(std::string name, Start start);
    void addOnboarding(std::string name, Start step);

    // Starts every service not started yet, in the order they were added.
    void startAll();
    void runOnboarding();
    // Names of the onboarding steps, in order.
    std::vector<std::string> onboardingNames() const;
    // Runs the named onboarding steps that this process has not run yet (a start cut short
    // resumes what was left), in the order they were added.
    void resumeOnboarding(const std::vector<std::string> &names);
    // Another account took the place of the one the services were started for: each starts
    // again at the next startAll.
    void rearm();
    // These services start again at the next startAll (the session was locked and emptied).
    void rearm(const std::vector<std::string> &names);

    // Names of what ran so far, in order.
    const std::vector<std::string> &started() const { return m_started; }

private:
    struct Entry {
        std::string name;
        Start start;
        bool done = false;
    };
    static void runPending(std::vector<Entry> &entries, std::vector<std::string> &started);

    std::vector<Entry> m_services;
    std::vector<Entry> m_onboarding;
    std::vector<std::string> m_started;
};

} // namespace vestrel::app
