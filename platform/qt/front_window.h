// Keeps the window that was in front when a modal dialog opened in front once it has closed:
// a picture window asked to print or to save stays over the main window.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace platform::qt {

class CKeepFrontWindow {
public:
    CKeepFrontWindow() : m_window(QApplication::activeWindow()) {}
    ~CKeepFrontWindow()
    {
        if (m_window && m_window->isVisible()) {
            m_window->raise();
            m_window->activateWindow();
        }
    }
    CKeepFrontWindow(const CKeepFrontWindow&) = delete;
    CKeepFrontWindow& operator=(const CKeepFrontWindow&) = delete;

private:
    QPointer<QWidget> m_window;
};

} // namespace platform::qt
