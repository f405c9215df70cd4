/*
 * Keeps two ordered lists of named start callbacks, services and onboarding steps, each entry with
 * a done flag, plus one shared log of the names that ran. startAll and runOnboarding run the
 * pending entries of their list. rearm clears the flags so services run again, and
 * resumeOnboarding runs a chosen subset.
 */
#include "client/app/app_services.h"

#include <algorithm>

namespace vestrel::app {

void AppServices::add(std::string name, Start start)
{
    m_services.push_back({std::move(name), std::move(start)});
}

void AppServices::addOnboarding(std::string name, Start step)
{
    m_onboarding.push_back({std::move(name), std::move(step)});
}

void AppServices::runPending(std::vector<Entry> &entries, std::vector<std::string> &started)
{
    // By index: a start may register further services.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].done)
            continue;
        // Marked done before the call, so a start that throws is still logged and does not run
        // again until rearmed.
        entries[i].done = true;
        started.push_back(entries[i].name);
        // Background work swallows its errors: one failing service leaves the others running.
        try {
            // Copied because a start that adds entries may reallocate the vector and leave
            // entries[i] dangling.
            Start start = entries[i].start;
            start();
        } catch (const std::exception &) {
        }
    }
}

void AppServices::startAll()
{
    runPending(m_services, m_started);
}

void AppServices::rearm()
{
    for (auto &entry : m_services)
        entry.done = false;
}

void AppServices::rearm(const std::vector<std::string> &names)
{
    for (auto &entry : m_services)
        if (std::find(names.begin(), names.end(), entry.name) != names.end())
            entry.done = false;
}

void AppServices::runOnboarding()
{
    runPending(m_onboarding, m_started);
}

std::vector<std::string> AppServices::onboardingNames() const
{
    std::vector<std::string> names;
    for (const auto &entry : m_onboarding)
        names.push_back(entry.name);
    return names;
}

void AppServices::resumeOnboarding(const std::vector<std::string> &names)
{
    // chosen holds copies, so runPending marks only the copies. The loop after it marks the
    // originals done by name.
    std::vector<Entry> chosen;
    for (auto &entry : m_onboarding)
        if (!entry.done && std::find(names.begin(), names.end(), entry.name) != names.end())
            chosen.push_back(entry);
    runPending(chosen, m_started);
    for (auto &entry : m_onboarding)
        for (const auto &ran : chosen)
            if (ran.name == entry.name)
                entry.done = true;
}

} // namespace vestrel::app
