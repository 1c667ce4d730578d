#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

namespace tavro {

// One lead (a prospective customer or contact) held on the CRM server. Screens show only the masked
// numbers; the raw `phone` is for dialling and sending.
class LeadModel {
public:
    // The optional fields of a lead built in code; all absent unless given.
    struct Details {
        std::optional<QString> lastName;
        std::optional<QString> company;
        std::optional<QString> alternatePhone;
        std::optional<QString> email;
        std::optional<QString> campaignName;
        std::optional<QString> category;

        bool operator==(const Details &other) const = default;
    };

    // The lead of an empty server record: id 0, "Contact", no phone, stage "new", score 50.
    LeadModel();
    LeadModel(qint64 id, const QString &firstName, const QString &phone, const QString &status,
        qint64 leadScore);
    LeadModel(qint64 id, const QString &firstName, const QString &phone, const QString &status,
        qint64 leadScore, const Details &details);

    // Never fails: every field falls back to its default when missing, null or of the wrong type.
    static LeadModel fromJson(const QJsonObject &json);

    // An absent number is passed as a null QString.
    static QString maskNumber(const QString &input);
    static QString maskNumbersInText(const QString &text);

    qint64 id() const { return _id; }
    QString firstName() const { return _firstName; }
    std::optional<QString> lastName() const { return _details.lastName; }
    std::optional<QString> company() const { return _details.company; }
    QString phone() const { return _phone; }
    std::optional<QString> alternatePhone() const { return _details.alternatePhone; }
    std::optional<QString> email() const { return _details.email; }
    std::optional<QString> campaignName() const { return _details.campaignName; }
    std::optional<QString> category() const { return _details.category; }
    QString status() const { return _status; }
    qint64 leadScore() const { return _leadScore; }

    // First and last name with any number in them masked.
    QString fullName() const;
    QString maskedPhone() const;
    QString maskedAlternatePhone() const;

    bool operator==(const LeadModel &other) const = default;

private:
    qint64 _id = 0;
    QString _firstName;
    QString _phone;
    QString _status;
    qint64 _leadScore = 50;
    Details _details;
};

} // namespace tavro

Q_DECLARE_METATYPE(tavro::LeadModel)
