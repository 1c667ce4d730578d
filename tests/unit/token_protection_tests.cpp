// Token sealing, and the session store when the Secret Service cannot be used: no session bus,
// or a bus that never answers. In either case no token may reach the disk.

#include "core/session/platform/secret_service_key.h"
#include "core/session/session_service.h"
#include "core/session/token_protector.h"
#include "session_test_files.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

using namespace tavro;
using tavro::test::readAll;
using tavro::test::writeAll;

class TokenProtectionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void sealing_data();
    void sealing();
    void sealingUsesAFreshNonce();

    void noSessionBus_data();
    void noSessionBus();
    void plainFileStillLoadsWithoutKeychain_data();
    void plainFileStillLoadsWithoutKeychain();
    // The keychain queue stays blocked behind the unanswered request, so this runs last.
    void keychainThatNeverAnswersTimesOut();

private:
    QTemporaryDir _root;
    std::unique_ptr<QTemporaryDir> _dir;
    std::chrono::milliseconds _defaultLimit { 0 };
};

void TokenProtectionTest::initTestCase()
{
    _defaultLimit = SecretServiceKey::timeout();
    QVERIFY(_root.isValid());
    // Pointing nowhere, whatever the developer's desktop has: there is no keychain to reach.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
        ("unix:path=" + _root.filePath(QStringLiteral("no-bus-here"))).toUtf8());
    for (const char *name : { "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
             "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "DISPLAY" })
        qunsetenv(name);
}

void TokenProtectionTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    qputenv("APPDATA", _dir->path().toUtf8());
}

void TokenProtectionTest::sealing_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QString>("damage"); // what happens to the sealed form or the key
    QTest::addColumn<bool>("opens");

    const QByteArray token = "42|s3cr3t-bearer-token";
    QTest::newRow("intact") << token << "" << true;
    QTest::newRow("empty token") << QByteArray() << "" << true;
    QTest::newRow("nonce altered") << token << "nonce" << false;
    QTest::newRow("authenticator altered") << token << "mac" << false;
    QTest::newRow("ciphertext altered") << token << "cipher" << false;
    QTest::newRow("truncated") << token << "truncate" << false;
    QTest::newRow("only nonce and authenticator") << token << "headonly" << false;
    QTest::newRow("another key") << token << "otherkey" << false;
}

void TokenProtectionTest::sealing()
{
    QFETCH(QByteArray, plain);
    QFETCH(QString, damage);
    QFETCH(bool, opens);

    const QByteArray key(32, '\x5a');
    auto sealed = TokenProtector::seal(plain, key);
    QVERIFY(sealed);
    QCOMPARE(sealed->size(), plain.size() + 24 + 16);
    QVERIFY(plain.isEmpty() || !sealed->contains(plain));

    QByteArray openKey = key;
    if (damage == QLatin1String("nonce"))
        (*sealed)[3] = char((*sealed)[3] ^ 0x01);
    else if (damage == QLatin1String("mac"))
        (*sealed)[24 + 5] = char((*sealed)[24 + 5] ^ 0x80);
    else if (damage == QLatin1String("cipher"))
        (*sealed)[sealed->size() - 1] = char((*sealed)[sealed->size() - 1] ^ 0x10);
    else if (damage == QLatin1String("truncate"))
        sealed->chop(1);
    else if (damage == QLatin1String("headonly"))
        sealed->truncate(24 + 16);
    else if (damage == QLatin1String("otherkey"))
        openKey[0] = 'x';

    const auto opened = TokenProtector::open(*sealed, openKey);
    QCOMPARE(opened.has_value(), opens);
    if (opens)
        QCOMPARE(*opened, plain);
}

void TokenProtectionTest::sealingUsesAFreshNonce()
{
    const QByteArray key(32, '\x01');
    QVERIFY(TokenProtector::seal("same", key) != TokenProtector::seal("same", key));
    QCOMPARE(TokenProtector::seal("same", QByteArray(16, '\x01')), std::nullopt);
    QCOMPARE(TokenProtector::open(QByteArray(64, '\0'), QByteArray(31, '\x01')), std::nullopt);
}

void TokenProtectionTest::noSessionBus_data()
{
    QTest::addColumn<QByteArray>("previous"); // empty: no file before

    QTest::newRow("no file before") << QByteArray();
    QTest::newRow("earlier session kept") << QByteArray(R"({"token":"earlier","user":{"id":1}})");
}

void TokenProtectionTest::noSessionBus()
{
    QFETCH(QByteArray, previous);
    const QString path = SessionService::_getSessionFile();
    if (!previous.isEmpty())
        writeAll(path, previous);

    QCOMPARE(QCoro::waitFor(TokenProtector::protect("bearer")), std::nullopt);
    QCoro::waitFor(SessionService::saveSession(
        QStringLiteral("bearer"), QJsonObject { { QStringLiteral("id"), 2 } }));

    if (previous.isEmpty())
        QVERIFY(!QFileInfo::exists(path));
    else
        QCOMPARE(readAll(path), previous);
    QVERIFY(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).size()
        == (previous.isEmpty() ? 0 : 1));
}

void TokenProtectionTest::plainFileStillLoadsWithoutKeychain_data()
{
    QTest::addColumn<QString>("token");

    QTest::newRow("plain") << "17|plain-token";
    // Decodes to enough bytes to be a sealed token, so the keychain is asked and fails.
    QTest::newRow("sealed-looking") << QString::fromLatin1(QByteArray(60, 'q').toBase64());
}

void TokenProtectionTest::plainFileStillLoadsWithoutKeychain()
{
    QFETCH(QString, token);
    writeAll(SessionService::_getSessionFile(),
        QJsonDocument(QJsonObject { { QStringLiteral("token"), token } }).toJson());

    const auto session = QCoro::waitFor(SessionService::loadSession());
    QVERIFY(session);
    QCOMPARE(session->value(QStringLiteral("token")).toString(), token);
}

void TokenProtectionTest::keychainThatNeverAnswersTimesOut()
{
    // A bus socket that accepts and then stays silent, like a wedged session bus.
    QLocalServer silentBus;
    silentBus.setSocketOptions(QLocalServer::UserAccessOption);
    const QString socketPath = _root.filePath(QStringLiteral("silent-bus"));
    QVERIFY(silentBus.listen(socketPath));
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socketPath).toUtf8());
    // With the limit the program ships with (one process keeps one bus connection, so this is
    // the only chance to see it): a wedged keychain costs a save a few seconds in all, waiting,
    // reading and storing a key together, and the session is then not saved.
    QVERIFY(_defaultLimit >= std::chrono::seconds(2) && _defaultLimit <= std::chrono::seconds(5));
    SecretServiceKey::setTimeout(_defaultLimit);

    const QString path = SessionService::_getSessionFile();
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(SessionService::saveSession(QStringLiteral("bearer"), {}));
    const qint64 spent = clock.elapsed();
    // Never the 30 seconds (twice) it once was; a loaded machine may add a little.
    QVERIFY2(spent < _defaultLimit.count() + 2500,
        qPrintable(QStringLiteral("gave up after %1 ms").arg(spent)));
    QVERIFY(!QFileInfo::exists(path));
    SecretServiceKey::setTimeout(std::chrono::milliseconds(300));
    QVERIFY(silentBus.hasPendingConnections()); // the keychain was asked and never answered

    const QString sealedLooking = QString::fromLatin1(QByteArray(60, 'q').toBase64());
    writeAll(
        path, QJsonDocument(QJsonObject { { QStringLiteral("token"), sealedLooking } }).toJson());
    const auto session = QCoro::waitFor(SessionService::loadSession());
    QVERIFY(session);
    QCOMPARE(session->value(QStringLiteral("token")).toString(), sealedLooking);
}

QTEST_GUILESS_MAIN(TokenProtectionTest)
#include "token_protection_tests.moc"
