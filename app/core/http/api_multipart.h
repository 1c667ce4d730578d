#pragma once

#include <QString>
#include <memory>

class QHttpMultiPart;

namespace tavro::api {

// A multipart/form-data body for the two uploads; file parts stream from disk.
class MultipartForm {
public:
    MultipartForm();
    ~MultipartForm();

    void addField(const QString &name, const QString &value);
    // The file named by its base name, or by `fileName` when given; false when it cannot be
    // opened for reading.
    bool addFile(const QString &name, const QString &path, const QString &fileName = {});
    // Hands the body to the HTTP client, which frees it with the reply.
    QHttpMultiPart *take();

private:
    std::unique_ptr<QHttpMultiPart> _multipart;
};

} // namespace tavro::api
