#pragma once

// Answers the modal windows that a command opens, in order, the way a user
// would: each step waits for the next modal window of its kind and acts on
// it. Every wait is bounded; when time runs out, whatever modal window is
// still up is rejected so the command returns, and the script says what
// went wrong.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

class TModalScript {
public:
    explicit TModalScript(int timeoutMs = 10000) : timeoutMs_(timeoutMs) {}

    // Adds a step that waits for a modal window of type T and acts on it.
    template <class T>
    TModalScript& Then(std::function<void(T&)> act)
    {
        steps_.push_back({typeid(T).name(), [act](QWidget& widget) {
                              if (auto* modal = qobject_cast<T*>(&widget)) {
                                  act(*modal);
                                  return true;
                              }
                              return false;
                          }});
        return *this;
    }

    // Runs the command (typically a button click) while the steps answer
    // its modal windows. Returns what went wrong, or "" when every step ran
    // and no other modal window appeared.
    std::string Run(const std::function<void()>& command)
    {
        QTimer timer;
        timer.setInterval(10);
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, [&] { Poll(clock); });
        timer.start();
        command();
        timer.stop();
        if (!steps_.empty())
            Note("expected a modal " + steps_.front().kind + ", none appeared");
        return problems_;
    }

private:
    struct TStep {
        std::string kind;
        std::function<bool(QWidget&)> act;
    };

    void Poll(const QElapsedTimer& clock)
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (clock.elapsed() > timeoutMs_) {
            if (modal) {
                if (!timedOut_)
                    Note("timed out with a modal " + std::string(modal->metaObject()->className()) + " still open");
                timedOut_ = true;
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
            return;
        }
        if (!modal || !modal->isVisible() || Handled(modal))
            return;
        handled_.emplace_back(modal);
        if (steps_.empty()) {
            Note(std::string("unexpected modal ") + modal->metaObject()->className() + " \"" +
                 modal->windowTitle().toStdString() + "\"");
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        // Acted on from a queued call, not from here: the step may open a
        // further modal window, and Qt holds this timer back while its own
        // handler runs, so only a finished Poll can answer that window.
        TStep step = steps_.front();
        steps_.pop_front();
        QPointer<QWidget> target(modal);
        QMetaObject::invokeMethod(
            &context_,
            [this, step, target] {
                if (!target)
                    return;
                if (!step.act(*target)) {
                    Note("expected a modal " + step.kind + ", got " + target->metaObject()->className());
                    if (auto* dialog = qobject_cast<QDialog*>(target.data()))
                        dialog->reject();
                }
            },
            Qt::QueuedConnection);
    }

    bool Handled(QWidget* modal) const
    {
        for (const QPointer<QWidget>& seen : handled_)
            if (seen == modal)
                return true;
        return false;
    }

    void Note(const std::string& problem)
    {
        if (!problems_.empty())
            problems_ += "; ";
        problems_ += problem;
    }

    int timeoutMs_;
    QObject context_;  // queued steps die with the script
    std::deque<TStep> steps_;
    std::vector<QPointer<QWidget>> handled_;
    std::string problems_;
    bool timedOut_ = false;
};
