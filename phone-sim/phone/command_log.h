#pragma once

// What reached the phone, one JSON object per line, written as it happens:
//   {"via":"shell","line":"<command line exactly as the shell got it>","ran":[[argv]...],"exit":0}
//   {"via":"sync","request":"RECV","path":"/sdcard/..."}
//   {"via":"at","line":"ATD+919876543210;"}
//   {"via":"phone","event":"dial +91... via adb intent"}
//   {"via":"companion","frame":"<a command frame exactly as the companion link brought it>"}

#include <QFile>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace phonesim {

class CommandLog {
public:
    // An empty path logs nothing.
    bool open(const QString &path);
    void shell(const QString &service, const QByteArray &line, const QList<QStringList> &ran,
        int exitCode);
    void sync(const QByteArray &request, const QByteArray &path);
    void at(const QByteArray &line);
    void event(const QString &text);
    void companion(const QString &frame);

private:
    void write(const QJsonObject &entry);
    QFile _file;
};

} // namespace phonesim
