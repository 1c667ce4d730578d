/*
 * Declares the Qt HostWindow, a QWidget holding the project it was built from, the engine that
 * create() loads and the view controller it makes.
 */
#pragma once

#include "host_window.h"

#include <QWidget>

namespace tavro::host {

class QtHostWindow final : public QWidget, public HostWindow {
public:
    explicit QtHostWindow(engine::Project project);
    ~QtHostWindow() override;

    bool create(const QString &title, QPoint origin, QSize size) override;
    void setQuitOnClose(bool quit) override;

private:
    engine::Project _project;
    std::unique_ptr<engine::Engine> _engine;
    std::unique_ptr<engine::ViewController> _controller;
};

} // namespace tavro::host
