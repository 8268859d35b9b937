#pragma once

// One HTTP exchange with a model service: a time-out, a cancel, and the outcome handed over once.

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <functional>
#include <optional>

namespace kto {

struct HttpOutcome {
    bool answered = false; // a status line came back
    int status = 0;
    QByteArray body;
    QString headers;
    QByteArray retryAfter;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    bool timedOut = false;
    bool cancelled = false;
};

class AiHttpCall : public QObject {
public:
    using Done = std::function<void(const HttpOutcome &)>;

    // Posts `body`, or gets without one; `done` hears the outcome once, also after a time-out or a cancel.
    AiHttpCall(QObject *parent, const QNetworkRequest &request, const std::optional<QByteArray> &body, int timeoutMs,
               Done done);
    ~AiHttpCall() override;

    void cancel();

private:
    void finish();

    QNetworkAccessManager network_;
    QNetworkReply *reply_ = nullptr;
    QTimer timer_;
    Done done_;
    bool timedOut_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
};

} // namespace kto
