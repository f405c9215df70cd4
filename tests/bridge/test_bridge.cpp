// The bridge: the shared argument readers, error answers that carry a code and a catalogue key
// for every user error the program can throw, and the calls the router owns until they answer.
#include "client/bridge/bridge_args.h"
#include "client/bridge/bridge_router.h"
#include "client/common/user_error.h"
#include "client/i18n/catalogues.h"
#include "client/i18n/languages.h"
#include "support/await_task.h"

#include <QCoro/QCoroTimer>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace vestrel;
using bridge::Json;

namespace {

// The text a reader throws on `args`, empty when it accepts them.
using Reader = std::function<void(const Json &)>;
std::string refusal(const Reader &read, const Json &args)
{
    // Only ArgumentError is caught. Any other exception escapes to QtTest and fails the row, so a
    // reader that throws the wrong type cannot pass as a refusal.
    try {
        read(args);
    } catch (const bridge::ArgumentError &error) {
        return error.what();
    }
    return {};
}

// Key parser handed to keyArg and optionalKeyArg: it accepts exactly three characters. "abc"
// passes, while "abcd" and "x" come back empty, which the key rows below count as refusals.
std::optional<std::string> hexOrNothing(const std::string &given)
{
    return given.size() == 3 ? std::optional<std::string>("key:" + given) : std::nullopt;
}

// Expects the router to answer through the callback before handle returns. If it has not, the
// answer is still empty and Json::parse throws, so the test fails instead of comparing.
Json answerOf(bridge::BridgeRouter &router, const std::string &call)
{
    std::string answer;
    router.handle(call, [&answer](const std::string &text) { answer = text; });
    return Json::parse(answer);
}

// A file that cannot be opened reads as empty text, so it adds no matches rather than stopping the
// scan.
QString readSource(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The source without its whole-line comments, which name texts in prose.
QString withoutCommentLines(const QString &source)
{
    QStringList kept;
    for (const QString &line : source.split(QLatin1Char('\n'))) {
        // Only lines whose first non-blank characters are "//" are dropped. Trailing comments and
        // block comments stay in the text.
        if (!line.trimmed().startsWith(QStringLiteral("//")))
            kept.append(line);
    }
    return kept.join(QLatin1Char('\n'));
}

// The text of a C++ string literal's body (the escapes the sources use).
QString unescape(const QString &body)
{
    QString text;
    for (int i = 0; i < body.size(); ++i) {
        // A lone backslash at the very end is kept as it is.
        if (body[i] != QLatin1Char('\\') || i + 1 == body.size()) {
            text += body[i];
        } else if (body[i + 1] == QLatin1Char('u') && i + 5 < body.size()) {
            text += QChar(body.mid(i + 2, 4).toUShort(nullptr, 16));
            i += 5;
        } else {
            // Any other escape keeps the character after the backslash, so \" gives a quote and \n
            // gives the letter n.
            text += body[++i];
        }
    }
    return text;
}

// Reads an expression made of string literals, named constants (resolved through `constants`)
// and other parts (each standing for a varying part, written "\x01"). Nothing when the whole
// expression is one unknown part: such a text is made elsewhere and passed on.
std::optional<QString> textShape(const QString &expression, const QMap<QString, QString> &constants)
{
    // Each piece ends at a '+' or the end of the expression. A piece is one of: a string literal
    // (group 1), std::string(name) (groups 2-3), a bare, possibly qualified name not followed by
    // "(" or "." (groups 4-5), or anything else up to the next '+' (group 6), such as a call.
    static const QRegularExpression piece(
        QString::fromUtf8("\\s*(?:\"((?:[^\"\\\\]|\\\\.)*)\"|std::string\\(\\s*((?:\\w+::)*(\\w+))\\s*\\)|((?"
                          ":\\w+::)*(\\w+))\\b(?!\\s*[(.])|([^+]+?))\\s*(?:\\+|$)"));
    QString shape;
    bool known = false;
    auto matches = piece.globalMatch(expression.trimmed());
    while (matches.hasNext()) {
        const auto match = matches.next();
        // A zero-length match consumed nothing; stopping here keeps an empty tail from adding a
        // varying part.
        if (match.capturedLength() == 0)
            break;
        // Only the last component of a qualified name is looked up, so ns::kText is found under
        // kText.
        const QString name = !match.captured(3).isEmpty() ? match.captured(3) : match.captured(5);
        // The start position, not the text, tells a literal apart, so an empty "" still counts as
        // known.
        if (match.capturedStart(1) >= 0) {
            shape += unescape(match.captured(1));
            known = true;
        } else if (!name.isEmpty() && constants.contains(name)) {
            shape += constants.value(name);
            known = true;
        } else {
            // An unresolved name or a call becomes the marker character 1.
            shape += QChar(1);
        }
    }
    // At least one literal or resolved constant is required. For example, `"attends " +
    // std::to_string(n) + "s"` gives "attends \x01s", while a bare `text` gives nothing.
    if (!known)
        return std::nullopt;
    return shape;
}

} // namespace

class TestBridge : public QObject {
    Q_OBJECT
private slots:
    void readers_data()
    {
        // Each row holds a reader, its JSON arguments and the argument name expected in the
        // refusal, empty when the arguments are accepted.
        QTest::addColumn<Reader>("read");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("refused");
        // Per the rows below, the limit 2 lets two strings through and refuses three.
        const Reader strings = [](const Json &a) { bridge::stringsArg(a, "ids", 2); };
        const Reader optional = [](const Json &a) { bridge::optionalStringArg(a, "topic"); };
        const Reader optionalInteger = [](const Json &a) { bridge::optionalIntegerArg(a, "ttl"); };
        const Reader hexId = [](const Json &a) { bridge::hexIdArg(a, "id"); };
        const Reader optionalHexId = [](const Json &a) { bridge::optionalHexIdArg(a, "parent"); };
        const Reader key = [](const Json &a) { bridge::keyArg(a, "pubkey", hexOrNothing); };
        const Reader optionalKey = [](const Json &a) { bridge::optionalKeyArg(a, "key", hexOrNothing); };
        // 64 hex characters pass as an id; "abc" is refused as too short.
        const QString id(64, QLatin1Char('a'));
        QTest::newRow("strings") << strings << R"({"ids":["a","b"]})"
                                 << "";
        QTest::newRow("strings: too many") << strings << R"({"ids":["a","b","c"]})"
                                           << "ids";
        QTest::newRow("strings: not all strings") << strings << R"({"ids":["a",1]})"
                                                  << "ids";
        QTest::newRow("strings: absent") << strings << "{}"
                                         << "ids";
        QTest::newRow("optional: absent") << optional << "{}"
                                          << "";
        QTest::newRow("optional: null") << optional << R"({"topic":null})"
                                        << "";
        QTest::newRow("optional: mistyped") << optional << R"({"topic":3})"
                                            << "topic";
        QTest::newRow("optional integer") << optionalInteger << R"({"ttl":60})"
                                          << "";
        QTest::newRow("optional integer: mistyped") << optionalInteger << R"({"ttl":"60"})"
                                                    << "ttl";
        QTest::newRow("hex id") << hexId << QStringLiteral("{\"id\":\"%1\"}").arg(id) << "";
        QTest::newRow("hex id: short") << hexId << R"({"id":"abc"})"
                                       << "id";
        QTest::newRow("optional hex id: absent") << optionalHexId << "{}"
                                                 << "";
        QTest::newRow("optional hex id: bad") << optionalHexId << R"({"parent":"xyz"})"
                                              << "parent";
        QTest::newRow("key") << key << R"({"pubkey":"abc"})"
                             << "";
        QTest::newRow("key: refused by its parser") << key << R"({"pubkey":"abcd"})"
                                                    << "pubkey";
        QTest::newRow("optional key: null") << optionalKey << R"({"key":null})"
                                            << "";
        QTest::newRow("optional key: refused") << optionalKey << R"({"key":"x"})"
                                               << "key";
    }

    void readers()
    {
        QFETCH(Reader, read);
        QFETCH(QString, args);
        QFETCH(QString, refused);
        // A refusal is the fixed French prefix followed by the argument's name, e.g. "argument
        // manquant ou invalide : ids".
        const std::string expected =
            refused.isEmpty() ? std::string() : "argument manquant ou invalide : " + refused.toStdString();
        QCOMPARE(refusal(read, Json::parse(args.toStdString())), expected);
    }

    void errorAnswersCarryCodeAndKey_data()
    {
        // Each row pairs a raw call with the full answer it must produce, compared after both are
        // parsed.
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("answer");
        QTest::newRow("user error")
            << R"({"id":1,"op":"t.locked"})"
            << R"({"id":1,"error":"coffre verrouillé","code":"vault_locked","key":"error.vaultLocked"})";
        QTest::newRow("varying part")
            << R"({"id":2,"op":"t.wait"})"
            << R"({"id":2,"error":"trop d’essais, attends 30s","code":"too_many_attempts","key":"error.tooManyAttempts","values":{"seconds":"30"}})";
        QTest::newRow("argument")
            << R"({"id":3,"op":"t.args"})"
            << R"({"id":3,"error":"argument manquant ou invalide : ids","code":"bad_argument","key":"error.badArgument","values":{"name":"ids"}})";
        QTest::newRow("internal failure")
            << R"({"id":4,"op":"t.crash"})"
            << R"({"id":4,"error":"erreur interne","code":"internal","key":"error.internal"})";
        QTest::newRow("unknown operation")
            << R"({"id":5,"op":"t.none"})"
            << R"({"id":5,"error":"opération inconnue : t.none","code":"unknown_operation","key":"error.unknownOperation","values":{"op":"t.none"}})";
        QTest::newRow("malformed")
            << R"({"id":6})"
            << R"({"id":6,"error":"appel mal formé","code":"malformed_call","key":"error.malformedCall"})";
        QTest::newRow("a text without entry keeps only its text")
            << R"({"id":7,"op":"t.os"})"
            << R"({"id":7,"error":"No space left on device"})";
    }

    void errorAnswersCarryCodeAndKey()
    {
        QFETCH(QString, call);
        QFETCH(QString, answer);
        bridge::BridgeRouter router;
        router.add("t.locked", [](const Json &) -> Json { throw UserError("coffre verrouillé"); });
        router.add("t.wait",
                   [](const Json &) -> Json { throw UserError("trop d\u2019essais, attends 30s"); });
        router.add("t.args", [](const Json &a) -> Json { return bridge::stringsArg(a, "ids"); });
        router.add("t.crash", [](const Json &) -> Json { throw std::runtime_error("sqlite: disk I/O"); });
        router.add("t.os", [](const Json &) -> Json { throw UserError("No space left on device"); });
        QCOMPARE(answerOf(router, call.toStdString()), Json::parse(answer.toStdString()));
    }

    // Every text a UserError or ArgumentError is made with in the sources has its row in the
    // table: a literal, a named constant, or a literal with a varying part.
    void everyUserErrorTextHasAnEntry()
    {
        // VESTREL_SOURCE_DIR must point at the source tree. Files under client/ui/ are skipped.
        const QString root = QStringLiteral(VESTREL_SOURCE_DIR);
        QMap<QString, QString> sources;
        for (const QString &folder : {QStringLiteral("/client"), QStringLiteral("/src")}) {
            QDirIterator files(root + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString path = files.next();
                if (!path.contains(QStringLiteral("/client/ui/")))
                    sources.insert(path.mid(root.size() + 1), withoutCommentLines(readSource(path)));
            }
        }
        // Guards against a wrong root: an empty scan would otherwise pass with nothing checked.
        QVERIFY(sources.size() > 100);
        // Named text constants: `kName = "…" "…";` (adjacent literals joined).
        QMap<QString, QString> constants;
        // Constants are keyed by bare name across all files. If two files share a name, the file
        // later in path order wins, because QMap::insert replaces.
        static const QRegularExpression constant(
            QString::fromUtf8("\\b(k\\w+)\\s*=\\s*((?:\"(?:[^\"\\\\]|\\\\.)*\"\\s*)+);"));
        static const QRegularExpression literal(QString::fromUtf8("\"((?:[^\"\\\\]|\\\\.)*)\""));
        for (const QString &text : sources) {
            auto found = constant.globalMatch(text);
            while (found.hasNext()) {
                const auto match = found.next();
                QString value;
                auto parts = literal.globalMatch(match.captured(2));
                while (parts.hasNext())
                    value += unescape(parts.next().captured(1));
                constants.insert(match.captured(1), value);
            }
        }
        // Texts made elsewhere and passed on (a caught error's text, a parameter filled from the
        // constants above), and the system's own texts about files, which have no French text.
        const QSet<QString> passedOn{
            QStringLiteral("client/identity/vault_entries.cpp: undecryptable"),
            QStringLiteral("client/social/feed/feed_publishing.cpp: shown"),
            QStringLiteral("client/app/app_store.cpp: text"),
            QStringLiteral("client/discreet/discreet_mode.cpp: *outcome.userError"),
            QStringLiteral("src/main/host_commands.cpp: *error"),
            QStringLiteral("src/common/config_file.cpp: error.message()"),
            QStringLiteral("src/common/config_file.cpp: file.errorString().toStdString()"),
            QStringLiteral("src/common/config_file.cpp: std::strerror(errno)"),
            QStringLiteral("src/common/config_file.cpp: std::strerror(error)"),
        };
        // Captures the argument of a UserError or ArgumentError construction, allowing one level
        // of nested parentheses and no semicolon, e.g. `UserError(std::string("a") + x)`.
        static const QRegularExpression made(
            QString::fromUtf8("\\b(?:UserError|ArgumentError)\\(((?:[^;()]|\\([^;()]*\\))*)\\)\\s*[;,)]"));
        // Fallback texts that become a UserError's text where the failure carried none.
        static const QRegularExpression fallback(
            QString::fromUtf8("\\b(?:fail|failureText)\\([^;]*?,\\s*(\"(?:[^\"\\\\]|\\\\.)*\"|k\\w+)\\)"));
        int checked = 0;
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
            for (const auto *pattern : {&made, &fallback}) {
                auto found = pattern->globalMatch(it.value());
                while (found.hasNext()) {
                    const QString expression = found.next().captured(1).trimmed();
                    const auto shape = textShape(expression, constants);
                    // An expression with no known text must be listed in passedOn, or the test
                    // names it as a text of unknown origin.
                    if (!shape) {
                        QVERIFY2(passedOn.contains(it.key() + QStringLiteral(": ") + expression),
                                 qPrintable(it.key() + QStringLiteral(": a text of unknown origin: ") +
                                            expression));
                        continue;
                    }
                    // A varying part stands for any text of at least one character.
                    QString sample = *shape;
                    // The one-character sample tests the shortest varying text: "attends \x01s" is
                    // looked up as "attends xs".
                    sample.replace(QChar(1), QStringLiteral("x"));
                    QVERIFY2(describeUserError(sample.toStdString()).has_value(),
                             qPrintable(it.key() + QStringLiteral(": no entry for \"") + sample +
                                        QStringLiteral("\"")));
                    ++checked;
                }
            }
        }
        // A floor on matches, so regexes that silently stop matching cannot pass.
        QVERIFY(checked > 80);
    }

    void tableCodesAndKeysAreUniqueAndTranslated()
    {
        // Codes must be unique. Keys go into a set, since several entries may share one key; each
        // key needs a non-empty text in every embedded catalogue.
        QSet<QString> codes;
        QSet<QString> keys;
        for (const auto &entry : userErrorTable()) {
            QVERIFY2(!codes.contains(QString::fromUtf8(entry.code.data(), int(entry.code.size()))),
                     entry.code.data());
            codes.insert(QString::fromUtf8(entry.code.data(), int(entry.code.size())));
            keys.insert(QString::fromUtf8(entry.key.data(), int(entry.key.size())));
        }
        for (const auto &language : i18n::languages()) {
            const auto catalogue = i18n::readCatalogue(i18n::kEmbeddedCatalogues, language.id);
            QVERIFY2(catalogue.has_value(), language.id.data());
            for (const QString &key : keys) {
                const auto text = catalogue->find(key.toStdString());
                QVERIFY2(text != catalogue->end() && !text->second.empty(),
                         qPrintable(QString::fromUtf8(language.id.data(), 2) + QStringLiteral(": ") + key));
            }
        }
    }

    // The calls that wait belong to the router, which can wait for them all to answer.
    void routerDrainsItsCalls()
    {
        bridge::BridgeRouter router;
        // The handler takes its Json by value, so nothing it holds refers to the caller's argument
        // once it suspends.
        router.addAsync("t.slow", [](Json) -> QCoro::Task<Json> {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(50);
            co_await timer;
            co_return Json("done");
        });
        int answered = 0;
        // All three calls return from handle before the 50 ms timers fire, so all three are still
        // running when counted.
        for (int id = 1; id <= 3; ++id) {
            router.handle(R"({"op":"t.slow","id":)" + std::to_string(id) + "}",
                          [&answered](const std::string &) { ++answered; });
        }
        QCOMPARE(router.callsRunning(), size_t(3));
        // Waiting here also keeps `answered`, captured by reference, alive until every callback
        // has run.
        QVERIFY(test::await(router.drained(std::chrono::seconds(10))));
        QCOMPARE(answered, 3);
        QCOMPARE(router.callsRunning(), size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestBridge)
#include "test_bridge.moc"
