/*
 * Builds the sign-in screen as a single "Sign in" label, centred in a vertical layout.
 */
#include "views/login_view.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavro {

LoginView::LoginView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("loginView"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Sign in")), 0, Qt::AlignCenter);
}

} // namespace tavro
