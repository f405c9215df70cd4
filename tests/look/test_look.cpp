// The look: accent variables against values worked out apart from this code (accent_expected.py
// beside this file), the stored choices, and the start-up script that carries them.
#include "client/bridge/bridge_router.h"
#include "client/bridge/state_feed.h"
#include "client/look/accent.h"
#include "client/look/boot_script.h"
#include "client/look/look_operations.h"
#include "client/look/look_store.h"
#include "client/store/database.h"
#include "client/store/preference_keys.h"
#include "client/store/preferences.h"

#include "support/json_compare.h"
#include <QTemporaryDir>

#include <QTest>

using namespace vestrel;

namespace {
// Members are initialised in declaration order: the folder, then the database opened in it, then
// preferences over that database. Reordering them would open the database in a path that does not
// exist yet. Destruction runs in reverse, so the folder is removed last.
struct Profile {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db = store::Database::openInFolder(dir.path());
    store::Preferences prefs{db.get()};
};

// Returns an empty string for anything that is not a JSON string. A missing or mistyped variable
// then compares as empty instead of throwing from get<std::string>().
QString text(const nlohmann::ordered_json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}
} // namespace

class TestLook : public QObject {
    Q_OBJECT

private slots:
    // An empty accent column means the style's own accent, passed to lookVars as nullopt. The
    // other columns are the expected values of three of the variables.
    void accentVariables_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("accent"); // "" for the style's own
        QTest::addColumn<QString>("brass");
        QTest::addColumn<QString>("onBrass");
        QTest::addColumn<QString>("accent2");
        QTest::newRow("lueur dark, own") << "lueur"
                                         << "dark"
                                         << ""
                                         << "#2dd4bf"
                                         << "#14121c"
                                         << "#297fd8";
        QTest::newRow("lueur light, aurore") << "lueur"
                                             << "light"
                                             << "#a78bfa"
                                             << "#7a50f7"
                                             << "#ffffff"
                                             << "#e84cfc";
        // 28 steps lighter, contrast 5.76.
        QTest::newRow("lueur dark, very dark accent") << "lueur"
                                                      << "dark"
                                                      << "#1a0b2e"
                                                      << "#a478df"
                                                      << "#14121c"
                                                      << "#e175db";
        // For pure black, the expected brass and second accent are the same grey.
        QTest::newRow("lueur dark, black") << "lueur"
                                           << "dark"
                                           << "#000000"
                                           << "#8a8a8a"
                                           << "#14121c"
                                           << "#8a8a8a";
        QTest::newRow("aero light, own") << "aero"
                                         << "light"
                                         << ""
                                         << "#0674a6"
                                         << "#ffffff"
                                         << "#0244aa";
        QTest::newRow("aero dark, bleu") << "aero"
                                         << "dark"
                                         << "#4f8cff"
                                         << "#5993ff"
                                         << "#14121c"
                                         << "#5961ff";
        // A bright yellow on a light background is expected darkened to #7a6e00 to reach the light
        // theme's contrast floor.
        QTest::newRow("sobre light, yellow") << "sobre"
                                             << "light"
                                             << "#ffe600"
                                             << "#7a6e00"
                                             << "#ffffff"
                                             << "#627a00";
        // The expected brass equals the chosen accent, so an accent already legible on the dark
        // background passes through unchanged.
        QTest::newRow("sobre dark, corail") << "sobre"
                                            << "dark"
                                            << "#fb7185"
                                            << "#fb7185"
                                            << "#14121c"
                                            << "#fe846e";
        QTest::newRow("durnove light, lagon") << "durnove"
                                              << "light"
                                              << "#22d3ee"
                                              << "#0a7281"
                                              << "#ffffff"
                                              << "#074e84";
        QTest::newRow("durnove dark, rose") << "durnove"
                                            << "dark"
                                            << "#f472b6"
                                            << "#f472b6"
                                            << "#14121c"
                                            << "#f76f8d";
    }

    // Checks four variables out of the eight. --color-brass and --color-amber must carry the same
    // value. The expected brass must itself meet the contrast floor for that theme, which checks
    // the table as well as the code.
    void accentVariables()
    {
        QFETCH(QString, style);
        QFETCH(QString, theme);
        QFETCH(QString, accent);
        QFETCH(QString, brass);
        QFETCH(QString, onBrass);
        QFETCH(QString, accent2);
        const bool light = theme == "light";
        const auto vars =
            look::lookVars(style.toStdString(), light,
                           accent.isEmpty() ? std::nullopt : std::optional(accent.toStdString()));
        QCOMPARE(vars.size(), size_t(8));
        QCOMPARE(text(vars["--color-brass"]), brass);
        QCOMPARE(text(vars["--color-amber"]), brass);
        QCOMPARE(text(vars["--color-on-brass"]), onBrass);
        QCOMPARE(text(vars["--accent-2"]), accent2);
        const auto &info = look::styleInfo(style.toStdString());
        // The floor is 4.5 against the style's light background and 5.5 against its dark one.
        QVERIFY(look::contrast(brass.toStdString(), light ? info.lightBackground : info.darkBackground) >=
                (light ? 4.5 : 5.5));
    }

    // Durnove keeps its own palette: no variables, and an empty set in the start-up cache.
    void durnoveWithoutAccent()
    {
        QVERIFY(look::lookVars("durnove", false, std::nullopt).empty());
        QVERIFY(look::lookVars("durnove", true, std::nullopt).empty());
        Profile p;
        look::LookStore look(p.prefs);
        QVERIFY(look.setStyle("durnove"));
        QVERIFY(look.state()["vars"].empty());
        // After setStyle, the start-up cache exists and holds the style name with an empty
        // variables object.
        const auto boot = store::prefs::boot(p.prefs);
        QVERIFY(boot);
        QCOMPARE_JSON((*boot)["style"], "durnove");
        QCOMPARE_JSON((*boot)["vars"], nlohmann::json::object());
    }

    // Each of the four accepted setters notifies once, hence four changes. The refused calls later
    // add none.
    void choicesAreStoredAndApplied()
    {
        Profile p;
        look::LookStore look(p.prefs);
        int changes = 0;
        look.setOnChange([&](const look::Json &) { ++changes; });
        // With no stored theme, the choice is "auto" and the applied theme is dark until the
        // system reports a light scheme.
        QCOMPARE_JSON(look.state()["theme"], "auto");
        QCOMPARE_JSON(look.state()["applied"]["theme"], "dark");
        QVERIFY(look.setTheme("light"));
        QVERIFY(look.setStyle("aero"));
        // The accent is given in capitals and stored lower-case.
        QVERIFY(look.setAccent("#4F8CFF"));
        QVERIFY(look.setLang("de"));
        QCOMPARE(changes, 4);
        QCOMPARE(p.prefs.get(store::prefs::kTheme), std::optional<std::string>("light"));
        QCOMPARE(p.prefs.get(store::prefs::kAccent), std::optional<std::string>("#4f8cff"));
        const auto state = look.state();
        QCOMPARE_JSON(state["applied"], look::Json({{"theme", "light"}, {"style", "aero"}}));
        QCOMPARE_JSON(state["vars"], look::lookVars("aero", true, "#4f8cff"));
        // The state's variables are serialised and parsed again before comparing, so both sides
        // are compared as the same JSON type.
        QCOMPARE_JSON((*store::prefs::boot(p.prefs))["vars"], nlohmann::json::parse(state["vars"].dump()));
        // Refusals change nothing.
        QVERIFY(!look.setTheme("sepia"));
        QVERIFY(!look.setStyle("baroque"));
        QVERIFY(!look.setAccent("#12345"));
        QVERIFY(!look.setAccent("red"));
        QVERIFY(!look.setLang("xx"));
        QCOMPARE(changes, 4);
        QCOMPARE_JSON(look.state(), state);
        // Back to automatic: the preferences go, the system's scheme decides.
        QVERIFY(look.setTheme("auto"));
        QVERIFY(look.setAccent(std::nullopt));
        QVERIFY(look.setLang("auto"));
        QVERIFY(!p.prefs.get(store::prefs::kTheme));
        QVERIFY(!p.prefs.get(store::prefs::kLang));
        QCOMPARE_JSON(look.state()["applied"]["theme"], "dark");
        // Only in automatic theme does the system's scheme decide what is applied.
        look.setSystemLight(true);
        QCOMPARE_JSON(look.state()["applied"]["theme"], "light");
    }

    // The page tells the system's colour scheme; in automatic theme the look and the start-up
    // cache follow it, and the next start paints with the scheme last told.
    void systemSchemeReachesTheStartUpPaint()
    {
        // The look store is reached here through the bridge, as the page would reach it.
        Profile p;
        {
            look::LookStore look(p.prefs);
            bridge::BridgeRouter router;
            // The feed starts from the store's current state. registerLookOperations wires the
            // look operations into the router, along with the feed.
            bridge::StateFeed feed(router, "look", look.state());
            look::registerLookOperations(router, look, feed);
            std::string answer;
            // handle takes the request as JSON text and passes the answer text to the callback.
            // The answer's result is null on success.
            router.handle(R"({"id":1,"op":"look.setSystemTheme","args":{"light":true}})",
                          [&](const std::string &text) { answer = text; });
            QCOMPARE_JSON(nlohmann::json::parse(answer)["result"], nullptr);
            QCOMPARE_JSON(look.state()["applied"]["theme"], "light");
            const auto boot = *store::prefs::boot(p.prefs);
            QCOMPARE_JSON(boot["theme"], "light");
            // The start-up cache holds lueur's default light variables, because no accent was
            // chosen.
            QCOMPARE_JSON(boot["vars"],
                          nlohmann::json::parse(look::lookVars("lueur", true, std::nullopt).dump()));
        }
        // A new store on the same preferences applies light before any system report, so the last
        // reported scheme was stored.
        look::LookStore next(p.prefs);
        QCOMPARE_JSON(next.state()["applied"]["theme"], "light");
        QCOMPARE_JSON((*store::prefs::boot(p.prefs))["theme"], "light");
        // A chosen theme is not the system's business.
        QVERIFY(next.setTheme("dark"));
        next.setSystemLight(true);
        QCOMPARE_JSON(next.state()["applied"]["theme"], "dark");
    }

    // The rail and the context panel keep their folds in the preferences, written on every change.
    void layoutIsStoredInThePreferences()
    {
        // Both folds start false. Each setLayout call stores booleans as "1" or "0" and leaves
        // keys it was not given untouched.
        Profile p;
        look::LookStore look(p.prefs);
        bridge::BridgeRouter router;
        bridge::StateFeed feed(router, "look", look.state());
        look::registerLookOperations(router, look, feed);
        QCOMPARE_JSON(look.state()["railCompact"], false);
        QCOMPARE_JSON(look.state()["contextCollapsed"], false);
        std::vector<std::string> answers;
        auto call = [&](const char *text) {
            router.handle(text, [&](const std::string &a) { answers.push_back(a); });
        };
        call(R"({"id":1,"op":"look.setLayout","args":{"railCompact":true}})");
        QCOMPARE(p.prefs.get(store::prefs::kRailCompact), std::optional<std::string>("1"));
        QVERIFY(!p.prefs.get(store::prefs::kContextCollapsed));
        call(R"({"id":2,"op":"look.setLayout","args":{"railCompact":false,"contextCollapsed":true}})");
        QCOMPARE(p.prefs.get(store::prefs::kRailCompact), std::optional<std::string>("0"));
        QCOMPARE(p.prefs.get(store::prefs::kContextCollapsed), std::optional<std::string>("1"));
        // A string instead of a boolean is refused with the French error. railCompact keeps its
        // stored "0", as the state read back from a fresh store shows.
        call(R"({"id":3,"op":"look.setLayout","args":{"railCompact":"1"}})");
        QCOMPARE_JSON(nlohmann::json::parse(answers.back())["error"],
                      "argument manquant ou invalide : railCompact");
        const auto state = look::LookStore(p.prefs).state();
        QCOMPARE_JSON(state["railCompact"], false);
        QCOMPARE_JSON(state["contextCollapsed"], true);
    }

    // Sounds are on unless stored as "0"; switching them tells the page.
    void soundsSwitch()
    {
        // With nothing stored, sounds are on. setSounds(false) stores "0" and passes the new state
        // to the change callback. Switching back on makes sfx() true.
        Profile p;
        look::LookStore look(p.prefs);
        QCOMPARE_JSON(look.state()["sounds"], true);
        look::Json told;
        look.setOnChange([&](const look::Json &state) { told = state; });
        look.setSounds(false);
        QCOMPARE(p.prefs.get(store::prefs::kSfx), std::optional<std::string>("0"));
        QCOMPARE_JSON(told["sounds"], false);
        QCOMPARE_JSON(look::LookStore(p.prefs).state()["sounds"], false);
        look.setSounds(true);
        QCOMPARE_JSON(look.state()["sounds"], true);
        QVERIFY(store::prefs::sfx(p.prefs));
    }

    // An unknown stored style shows as lueur; the start-up script copies it as it is.
    void bootScriptCarriesThePreferences()
    {
        // The stored style "baroque" is unknown. The state applies lueur, while the script copies
        // the raw preference and gives lueur only in its boot part.
        Profile p;
        p.prefs.set(store::prefs::kStyle, "baroque");
        p.prefs.set(store::prefs::kTheme, "light");
        look::LookStore look(p.prefs);
        QCOMPARE_JSON(look.state()["applied"]["style"], "lueur");
        const std::string script = look::bootScript(p.prefs);
        const std::string prefix = "window.vestrelBoot=";
        // The script must be exactly the prefix, a JSON object, then ";\n". The JSON is cut out
        // between them: it starts after the prefix, and its length is the whole size minus the
        // prefix size minus 2.
        QCOMPARE(script.substr(0, prefix.size()), prefix);
        QCOMPARE(script.substr(script.size() - 2), std::string(";\n"));
        const auto given =
            nlohmann::json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
        QCOMPARE_JSON(given["theme"], "light");
        QCOMPARE_JSON(given["style"], "baroque");
        QCOMPARE_JSON(given["lang"], nullptr);
        QCOMPARE_JSON(given["boot"]["style"], "lueur");
        QCOMPARE_JSON(given["boot"]["vars"]["--color-brass"], look.state()["vars"]["--color-brass"]);
        // Nothing stored yet: every field null, the page keeps its defaults.
        Profile fresh;
        // On a fresh profile all four fields are null, and so is the boot part.
        const std::string empty = look::bootScript(fresh.prefs);
        QCOMPARE(empty,
                 std::string(R"(window.vestrelBoot={"theme":null,"style":null,"lang":null,"boot":null};)") +
                     "\n");
    }
};

QTEST_GUILESS_MAIN(TestLook)
#include "test_look.moc"
