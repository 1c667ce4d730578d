// The session store against a real Secret Service: a private bus with an unlocked gnome-keyring.

#include "core/base/clock.h"
#include "core/session/platform/secret_service_key.h"
#include "core/session/session_service.h"
#include "private_secret_service.h"
#include "session_test_files.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace tavro;
using tavro::test::readAll;
using tavro::test::writeAll;

namespace {

// The user record saved by default. The non-ASCII name lets fileLayout check that the file is
// written as UTF-8, and roundTrip compares the loaded user with this object.
const QJsonObject agent { { QStringLiteral("id"), 7 },
    { QStringLiteral("name"), QStringLiteral("Zoë Agent") },
    { QStringLiteral("roles"), QJsonArray { QStringLiteral("agent") } } };

// Runs the coroutine to completion on this thread, so each test reads as plain sequential code. No
// session, or an unusable one, comes back as std::nullopt.
std::optional<QJsonObject> load()
{
    return QCoro::waitFor(SessionService::loadSession());
}

// Waits for the save but ignores its result, so the tests judge it by the file or by a later load.
void save(const QString &token, const QJsonObject &user = agent)
{
    QCoro::waitFor(SessionService::saveSession(token, user));
}

// The token exactly as it sits in the file.
QString storedToken(const QString &path)
{
    // A file that does not parse as an object yields an empty object here, and so an empty string.
    return QJsonDocument::fromJson(readAll(path))
        .object()
        .value(QStringLiteral("token"))
        .toString();
}

// Keeps the permission bits along with the setuid, setgid and sticky bits. It returns 0 when stat
// fails, so a missing path fails any mode comparison.
mode_t modeOf(const QString &path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace

// One private keyring serves the whole case. Each test gets a fresh temporary folder as APPDATA,
// so session files never carry over between tests, although keyring items can.
class SessionServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void location_data();
    void location();
    void damagedFileIsNoSession_data();
    void damagedFileIsNoSession();
    void valuesTheCallerRefusesAreHandedBack_data();
    void valuesTheCallerRefusesAreHandedBack();
    void directoryInPlaceOfFile();
    void folderThatCannotBeMade();
    void roundTrip_data();
    void roundTrip();
    void plainTokenIsUsedThenStoredProtected_data();
    void plainTokenIsUsedThenStoredProtected();
    void fileLayout();
    void writeIsAtomicAndPrivate();
    void tokenThatNoLongerOpensIsTakenAsStored_data();
    void tokenThatNoLongerOpensIsTakenAsStored();
    void overlappingSavesLastCompletedWins();
    void clearSession();
    // Leaves the keyring locked, so it runs last.
    void lockedKeyringWritesNothing();

private:
    // Started in initTestCase, before any test touches the Secret Service.
    tavro::test::PrivateSecretService _secrets;
    // Replaced in init; replacing it destroys the previous QTemporaryDir, which removes that
    // folder and its files.
    std::unique_ptr<QTemporaryDir> _dir;
    // Captured when the object is built, so cleanup can undo the working-folder change made by
    // location.
    QString _startDir = QDir::currentPath();
};

// If the bus or the keyring cannot start, the whole case fails at once, with the reason as the
// message.
void SessionServiceTest::initTestCase()
{
    QString error;
    QVERIFY2(_secrets.start(&error), qPrintable(error));
}

void SessionServiceTest::cleanupTestCase()
{
    _secrets.stop();
}

// APPDATA points into the new folder and LOCALAPPDATA is cleared, so _getSessionFile resolves
// inside the test folder. The clock is reset so that the time fixed in fileLayout does not reach
// other tests.
void SessionServiceTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    qputenv("APPDATA", _dir->filePath(QStringLiteral("roaming")).toUtf8());
    qunsetenv("LOCALAPPDATA");
    Clock::setFixed({});
}

void SessionServiceTest::cleanup()
{
    QDir::setCurrent(_startDir);
    Clock::setFixed({});
}

// The base is chosen in this order: APPDATA, then LOCALAPPDATA, then the working folder. An empty
// APPDATA is skipped as if it were unset.
void SessionServiceTest::location_data()
{
    QTest::addColumn<QString>("appData"); // "-" leaves the variable unset
    QTest::addColumn<QString>("localAppData");
    QTest::addColumn<QString>("expectedBase"); // relative to the test folder

    QTest::newRow("APPDATA wins") << "roaming"
                                  << "local"
                                  << "roaming";
    QTest::newRow("only LOCALAPPDATA") << "-"
                                       << "local"
                                       << "local";
    QTest::newRow("neither: working folder") << "-"
                                             << "-"
                                             << "cwd";
    QTest::newRow("empty APPDATA counts as unset") << ""
                                                   << "local"
                                                   << "local";
    QTest::newRow("missing parents are created") << "a/b/c"
                                                 << "-"
                                                 << "a/b/c";
}

void SessionServiceTest::location()
{
    QFETCH(QString, appData);
    QFETCH(QString, localAppData);
    QFETCH(QString, expectedBase);

    // An empty row value sets the variable to empty text; any other value except "-" becomes a
    // path inside the test folder.
    const auto setVariable = [this](const char *name, const QString &value) {
        if (value == QLatin1String("-"))
            qunsetenv(name);
        else
            qputenv(name, (value.isEmpty() ? QString() : _dir->filePath(value)).toUtf8());
    };
    setVariable("APPDATA", appData);
    setVariable("LOCALAPPDATA", localAppData);
    QVERIFY(QDir().mkpath(_dir->filePath(QStringLiteral("cwd"))));
    QVERIFY(QDir::setCurrent(_dir->filePath(QStringLiteral("cwd"))));

    const QString base
        = expectedBase == QLatin1String("cwd") ? QDir::currentPath() : _dir->filePath(expectedBase);
    const QString folder = base + QStringLiteral("/TAVRO_Nuvaline");
    // The file sits in TAVRO_Nuvaline under the base. Asking for its path already creates that
    // folder, with mode 0700, together with any missing parents.
    QCOMPARE(SessionService::_getSessionFile(), folder + QStringLiteral("/session.json"));
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(modeOf(folder), mode_t(0700));

    // Then a full save and load in the chosen place.
    save(QStringLiteral("located-token"));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/session.json")));
    const auto session = load();
    QVERIFY(session);
    QCOMPARE(session->value(QStringLiteral("token")).toString(), QStringLiteral("located-token"));
}

// Each of these contents must load as no session: it is not a JSON object, it has no usable text
// token, or its bytes do not parse.
void SessionServiceTest::damagedFileIsNoSession_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("white space") << QByteArray(" \r\n\t  \n");
    QTest::newRow("array") << QByteArray(R"([{"token":"abc"}])");
    QTest::newRow("text document") << QByteArray(R"("abc")");
    QTest::newRow("number document") << QByteArray("42");
    QTest::newRow("no token") << QByteArray(R"({"user":{"id":1}})");
    QTest::newRow("null token") << QByteArray(R"({"token":null,"user":{"id":1}})");
    QTest::newRow("empty token") << QByteArray(R"({"token":"","user":{"id":1}})");
    QTest::newRow("malformed JSON") << QByteArray(R"({"token":"abc","user":{)");
    QTest::newRow("trailing garbage") << QByteArray(R"({"token":"abc"} x)");
    QTest::newRow("not UTF-8") << QByteArray("{\"token\":\"ab\xff\xfe\"}");
    QTest::newRow("binary noise") << QByteArray("\x00\x01\x02\x7f\x80", 5);
}

void SessionServiceTest::damagedFileIsNoSession()
{
    QFETCH(QByteArray, content);
    const QString path = SessionService::_getSessionFile();
    writeAll(path, content);

    QCOMPARE(load(), std::nullopt);

    // The damaged file does not stand in the way of the next sign-in.
    save(QStringLiteral("fresh-token"));
    const auto session = load();
    QVERIFY(session);
    QCOMPARE(session->value(QStringLiteral("token")).toString(), QStringLiteral("fresh-token"));
}

// Unlike the null or empty token in damagedFileIsNoSession, these files still yield a session: the
// token is not text, or the user is not an object or is absent.
void SessionServiceTest::valuesTheCallerRefusesAreHandedBack_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");

    QTest::newRow("number token") << QByteArray(R"({"token":42,"user":{}})") << "token";
    QTest::newRow("boolean token") << QByteArray(R"({"token":true})") << "token";
    QTest::newRow("object token") << QByteArray(R"({"token":{"a":1}})") << "token";
    QTest::newRow("text user") << QByteArray(R"({"token":"plain","user":"agent"})") << "user";
    QTest::newRow("no user") << QByteArray(R"({"token":"plain"})") << "user";
}

// Deciding what a usable session is belongs to the caller; the store must not turn a non-text
// token into text or invent a user record, or a damaged file would be accepted.
void SessionServiceTest::valuesTheCallerRefusesAreHandedBack()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    writeAll(SessionService::_getSessionFile(), content);

    const auto session = load();
    QVERIFY(session);
    // Compares with the file's own value, so an absent user is Undefined on both sides.
    QCOMPARE(session->value(key), QJsonDocument::fromJson(content).object().value(key));
}

// A folder named session.json blocks the file. Load finds nothing, and save and clear give up. The
// folder survives, and nothing else appears beside it, so no temporary file is left behind.
void SessionServiceTest::directoryInPlaceOfFile()
{
    const QString path = SessionService::_getSessionFile();
    QVERIFY(QDir().mkdir(path));

    QCOMPARE(load(), std::nullopt);
    save(QStringLiteral("token"));
    QCoro::waitFor(SessionService::clearSession());

    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList { QStringLiteral("session.json") });
    QCOMPARE(load(), std::nullopt);
}

// Root may write anywhere, so the folder is blocked by a plain file rather than by permissions.
void SessionServiceTest::folderThatCannotBeMade()
{
    // APPDATA names a plain file, so the session folder cannot be made under it. Save, load and
    // clear must all give up and leave the file's content untouched.
    const QString blocker = _dir->filePath(QStringLiteral("blocker"));
    writeAll(blocker, "not a folder");
    qputenv("APPDATA", blocker.toUtf8());

    save(QStringLiteral("token"));
    QCOMPARE(load(), std::nullopt);
    QCoro::waitFor(SessionService::clearSession());
    QCOMPARE(readAll(blocker), QByteArray("not a folder"));
}

// Tokens that stress sealing and JSON: non-ASCII text, characters JSON escapes, text that already
// looks like Base64, and 4096 characters.
void SessionServiceTest::roundTrip_data()
{
    QTest::addColumn<QString>("token");

    QTest::newRow("typical") << "17|hJ3kQmZ0pX9sVbN2wR5tY8uI1oP4aS6d";
    QTest::newRow("non-ASCII") << QStringLiteral("tøken-✓-токен");
    QTest::newRow("JSON specials") << R"(a"b\c/d)";
    QTest::newRow("looks like Base64") << "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=";
    QTest::newRow("long") << QString(4096, QLatin1Char('k'));
}

void SessionServiceTest::roundTrip()
{
    QFETCH(QString, token);
    const QString path = SessionService::_getSessionFile();

    save(token);
    const QByteArray written = readAll(path);
    QVERIFY(!written.contains(token.toUtf8()));
    // The token must not appear in its JSON-escaped form either. Wrapping it in an array and
    // cutting two bytes at each end leaves only the escaped text: for a"b the array ["a\"b"]
    // becomes a\"b.
    QVERIFY(!written.contains(
        QJsonDocument(QJsonArray { token }).toJson(QJsonDocument::Compact).mid(2).chopped(2)));

    const auto session = load();
    QVERIFY(session);
    QCOMPARE(session->value(QStringLiteral("token")).toString(), token);
    QCOMPARE(session->value(QStringLiteral("user")).toObject(), agent);
}

// A plain token must load as it is even when it looks sealable. That includes Base64 too short to
// be sealed and hex that decodes but does not open.
void SessionServiceTest::plainTokenIsUsedThenStoredProtected_data()
{
    QTest::addColumn<QString>("token");

    QTest::newRow("not Base64") << "plain token!";
    QTest::newRow("Base64, too short to be sealed") << "c2hvcnQ=";
    QTest::newRow("hex, decodes but does not open")
        << "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    QTest::newRow("digits and bar") << "12|abcdefghijklmnopqrstuvwxyz0123456789";
}

void SessionServiceTest::plainTokenIsUsedThenStoredProtected()
{
    QFETCH(QString, token);
    const QString path = SessionService::_getSessionFile();
    const QJsonObject plainFile { { QStringLiteral("token"), token },
        { QStringLiteral("user"), agent } };
    writeAll(path, QJsonDocument(plainFile).toJson());

    auto session = load();
    QVERIFY(session);
    QCOMPARE(session->value(QStringLiteral("token")).toString(), token);
    QCOMPARE(session->value(QStringLiteral("user")).toObject(), agent);

    // Saving the loaded token again replaces the plain text with a sealed form. That form differs
    // from the token and contains none of its bytes, yet it loads back as the same token.
    save(session->value(QStringLiteral("token")).toString());
    const QString stored = storedToken(path);
    QVERIFY(!stored.isEmpty());
    QVERIFY(stored != token);
    QVERIFY(!readAll(path).contains(token.toUtf8()));
    session = load();
    QVERIFY(session);
    QCOMPARE(session->value(QStringLiteral("token")).toString(), token);
}

void SessionServiceTest::fileLayout()
{
    // With the clock fixed, saved_at is predictable: the 45 ms show up as .045 in the file.
    Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 45)));
    const QString path = SessionService::_getSessionFile();

    save(QStringLiteral("layout-token"));

    const QByteArray written = readAll(path);
    // The whole file must be one compact line with the keys in this order: the token as Base64,
    // the user as given, and saved_at with milliseconds and no zone.
    static const char pattern[] = R"re(^\{"token":"([A-Za-z0-9+/]+={0,2})",)re"
                                  R"("user":\{"id":7,"name":"Zoë Agent","roles":\["agent"\]\},)"
                                  R"("saved_at":"2024-03-05T07:08:09\.045"\}$)";
    static const QRegularExpression layout(QString::fromUtf8(pattern));
    const QRegularExpressionMatch match = layout.match(QString::fromUtf8(written));
    QVERIFY2(match.hasMatch(), written.constData());
    // Stored as UTF-8, not as \u escapes.
    QVERIFY(written.contains("Zo\xc3\xab"));
    // Sealed: nonce and authenticator around a ciphertext as long as the token.
    QCOMPARE(QByteArray::fromBase64(match.captured(1).toLatin1()).size(), qsizetype(24 + 16 + 12));
}

void SessionServiceTest::writeIsAtomicAndPrivate()
{
    const QString path = SessionService::_getSessionFile();
    writeAll(path, R"({"token":"old","user":{}})");
    // The old file is first made readable by group and others, so the check below shows that the
    // save sets the mode itself and does not inherit it.
    QVERIFY(QFile::setPermissions(
        path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const ino_t before = [&] {
        struct stat info { };
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_ino;
    }();

    save(QStringLiteral("new-token"));

    QCOMPARE(modeOf(path), mode_t(0600));
    // Replaced by rename, not rewritten in place: a reader never sees half a file.
    struct stat after { };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QVERIFY(after.st_ino != before);
    // No temporary file may remain next to the session file, hidden ones included.
    QCOMPARE(QDir(QFileInfo(path).path())
                 .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
        QStringList { QStringLiteral("session.json") });
    const auto session = load();
    QVERIFY(session);
    QCOMPARE(session->value(QStringLiteral("token")).toString(), QStringLiteral("new-token"));
}

void SessionServiceTest::tokenThatNoLongerOpensIsTakenAsStored_data()
{
    QTest::addColumn<bool>("dropKey"); // else one character of the sealed token is changed

    QTest::newRow("sealed token altered") << false;
    QTest::newRow("key gone from the keyring") << true;
}

// Like a token sealed by another user: it cannot be opened, so it goes to the server as stored
// and the server refuses it; it must never come back as garbage or as no session.
void SessionServiceTest::tokenThatNoLongerOpensIsTakenAsStored()
{
    QFETCH(bool, dropKey);
    const QString path = SessionService::_getSessionFile();
    save(QStringLiteral("sealed-token"));
    QString stored = storedToken(path);

    if (dropKey) {
        QString error;
        QVERIFY2(_secrets.deleteSessionKey(&error), qPrintable(error));
    } else {
        // Swaps the eleventh character between A and B. The text stays Base64 but no longer opens.
        stored[10] = stored[10] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        writeAll(path,
            QJsonDocument(QJsonObject { { QStringLiteral("token"), stored },
                              { QStringLiteral("user"), agent } })
                .toJson(QJsonDocument::Compact));
    }

    const auto session = load();
    QVERIFY(session);
    // stored is the sealed text, altered or not, and load must hand exactly that back as the
    // token.
    QCOMPARE(session->value(QStringLiteral("token")).toString(), stored);

    // Signing in again starts afresh (a new key when the old one is gone).
    save(QStringLiteral("second-token"));
    QCOMPARE(load()->value(QStringLiteral("token")).toString(), QStringLiteral("second-token"));
}

// All four saves start before any of them is awaited, so they overlap both on the key and on the
// file. Each save appends its token to completed when it finishes.
void SessionServiceTest::overlappingSavesLastCompletedWins()
{
    // A fresh keyring, so both saves also race to create the key.
    QString error;
    QVERIFY2(_secrets.deleteSessionKey(&error), qPrintable(error));
    const QString path = SessionService::_getSessionFile();

    QStringList completed;
    QStringList tokens;
    for (int i = 0; i < 4; ++i)
        tokens << QStringLiteral("racing-token-%1").arg(i);
    std::vector<QCoro::Task<void>> saves;
    for (const QString &token : tokens) {
        // The continuation captures completed by reference; the list outlives it because every
        // task is awaited below.
        saves.push_back(SessionService::saveSession(token, agent).then([&completed, token]() {
            completed << token;
        }));
    }
    for (auto &task : saves)
        QCoro::waitFor(task);

    QCOMPARE(completed.size(), tokens.size());
    const auto session = load();
    QVERIFY(session);
    // The file must hold the save that finished last, which may not be the one that started last.
    QCOMPARE(session->value(QStringLiteral("token")).toString(), completed.last());
}

void SessionServiceTest::clearSession()
{
    const QString path = SessionService::_getSessionFile();
    // Makes sure a file exists, so the first clear has something to remove.
    save(QStringLiteral("to-clear"));
    QVERIFY(QFileInfo::exists(path));

    QCoro::waitFor(SessionService::clearSession());
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(load(), std::nullopt);

    // Nothing to clear is not an error, and creates nothing.
    QCoro::waitFor(SessionService::clearSession());
    QVERIFY(!QFileInfo::exists(path));
}

void SessionServiceTest::lockedKeyringWritesNothing()
{
    const QString path = SessionService::_getSessionFile();
    save(QStringLiteral("before-lock"));
    const QByteArray before = readAll(path);
    QVERIFY(!before.isEmpty());

    QString error;
    QVERIFY2(_secrets.lockDefaultCollection(&error), qPrintable(error));
    // From here on, key requests wait at most ten seconds, so the request against the locked
    // collection ends within that time.
    SecretServiceKey::setTimeout(std::chrono::seconds(10));

    save(QStringLiteral("after-lock"));
    // A save that cannot get the key must leave the file byte for byte as it was.
    QCOMPARE(readAll(path), before);

    // The sealed token cannot be opened now; it is handed on as stored.
    const auto session = load();
    QVERIFY(session);
    QCOMPARE(session->value(QStringLiteral("token")).toString(), storedToken(path));
}

QTEST_GUILESS_MAIN(SessionServiceTest)
#include "session_service_tests.moc"
