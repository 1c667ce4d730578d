#pragma once

#include <QWidget>

namespace tavro {

// The conversations with contacts over SMS and WhatsApp Business. Until it is built the page shows
// its title and that it is still to come.
class MessagesView : public QWidget {
    Q_OBJECT
public:
    explicit MessagesView(QWidget *parent = nullptr);
};

} // namespace tavro
