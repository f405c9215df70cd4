// The local database of a profile.
#include "src/cli/cli.h"

#include "client/store/data_folder.h"
#include "client/store/database.h"

namespace vestrel::cli {
namespace {

using nlohmann::ordered_json;

// Opens (creating when absent) the profile's database and prints its version and row counts.
int dbStats(const Args &args)
{
    std::optional<QString> folder;
    if (auto data = args.option("data"))
        folder = QString::fromStdString(*data);
    auto db = store::Database::openInFolder(store::dataFolder(folder));
    ordered_json tables = ordered_json::object();
    for (const auto &[name, count] : db->tableCounts())
        tables[name] = count;
    printJson({{"user_version", db->userVersion()}, {"tables", tables}});
    return 0;
}

const CommandRegistrar
    dbStatsCommand({"db-stats", "", "database version and row count of every table", {}, dbStats});

} // namespace
} // namespace vestrel::cli
