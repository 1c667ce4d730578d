#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tavro::server::demo {

// Fictional people and businesses for the demo book; phone numbers use ranges set aside for
// drama and testing where countries have them.
struct DemoPerson {
    QString firstName;
    QString lastName;
    QString company; // empty: a private person
    QString phone;
};

struct DemoCall {
    int daysAgo;
    int hour;
    QString disposition;
    int seconds;
    QString notes;
    int recordingSeconds; // 0: no recording
    QString transcript;
    QString summary;
    QStringList objections;
};

struct DemoScript {
    QString name;
    QString greeting;
    QList<QPair<QString, QString>> objections;
};

const QStringList &campaignNames();
const QStringList &categoryNames();
// 24 people per agent (index 0..2).
QList<DemoPerson> peopleFor(int agentIndex);
const QList<DemoCall> &callHistory();
const QList<QPair<QString, QString>> &messageTemplates(); // name, body
const QList<DemoScript> &callScripts();

} // namespace tavro::server::demo
