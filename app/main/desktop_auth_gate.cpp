#include "main/desktop_auth_gate.h"

#include "core/api/api_service.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tavro {

DesktopAuthGate::DesktopAuthGate(QWidget *parent) : QWidget(parent)
{
    // The gate is its own restoring page: the root replaces it once the decision is made.
    setObjectName(QStringLiteral("desktopAuthGate"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme::color(theme::slate900));
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    auto *ring = new Spinner(nullptr, 36, theme::color(theme::primary));
    ring->setObjectName(QStringLiteral("restoringProgress"));
    layout->addWidget(ring, 0, Qt::AlignHCenter);
    layout->addSpacing(18);
    auto *label = new QLabel(kRestoringText);
    label->setObjectName(QStringLiteral("restoringLabel"));
    QFont font = label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(theme::css(theme::slate400)));
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch();

    // Started from the event loop so the restoring page is on screen before any network work.
    QTimer::singleShot(0, this, [this] { _checkSavedSession(); });
}

QCoro::Task<void> DesktopAuthGate::_checkSavedSession()
{
    QPointer<DesktopAuthGate> self(this);
    const bool accepted = co_await ApiService::instance()->tryAutoLogin();
    // Closed while the server was being asked: nobody is left to show the decision to.
    if (!self)
        co_return;
    _authenticated = accepted;
    _restoring = false;
    emit decided(accepted);
}

} // namespace tavro
