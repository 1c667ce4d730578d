#include "main/desktop_auth_gate.h"

#include "core/api/api_service.h"
#include "widgets/spinner.h"

#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tavro {

namespace {

QWidget *makeRestoringPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("restoringPage"));
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(0xFF0F172A));
    page->setPalette(palette);

    auto *layout = new QVBoxLayout(page);
    layout->addStretch();
    auto *ring = new Spinner(nullptr, 36, QColor::fromRgba(0xFF2563EB));
    ring->setObjectName(QStringLiteral("restoringProgress"));
    layout->addWidget(ring, 0, Qt::AlignHCenter);
    layout->addSpacing(18);
    auto *label = new QLabel(DesktopAuthGate::kRestoringText);
    label->setObjectName(QStringLiteral("restoringLabel"));
    QFont font = label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #94A3B8; background: transparent;"));
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

} // namespace

DesktopAuthGate::DesktopAuthGate(QWidget *parent)
    : QWidget(parent)
    , _stack(new QStackedLayout(this))
    , _restoringPage(makeRestoringPage())
{
    setObjectName(QStringLiteral("desktopAuthGate"));
    _stack->addWidget(_restoringPage);
    // Started from the event loop so the restoring page is on screen before any network work.
    QTimer::singleShot(0, this, [this] { _checkSavedSession(); });
}

QCoro::Task<void> DesktopAuthGate::_checkSavedSession()
{
    QPointer<DesktopAuthGate> self(this);
    const bool accepted = co_await ApiService::instance()->tryAutoLogin();
    if (!self)
        co_return;
    _authenticated = accepted;
    _restoring = false;
    _redraw();
    emit decided(accepted);
}

void DesktopAuthGate::_redraw()
{
    // The restoring page stays until the root replaces the gate with the screen it decided on.
}

} // namespace tavro
