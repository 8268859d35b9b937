/*
 * Runs one GET or POST and hands its outcome to a callback once. A time-out or a cancel sets its
 * flag before aborting the reply, because the abort emits the finished signal, which leads to
 * finish(), where the flags are read. Destruction ends the exchange without a callback.
 */
#include "ai/ai_http_call.h"

namespace kto {

AiHttpCall::AiHttpCall(QObject *parent, const QNetworkRequest &request, const std::optional<QByteArray> &body,
                       int timeoutMs, Done done)
    : QObject(parent), done_(std::move(done)) {
    reply_ = body ? network_.post(request, *body) : network_.get(request);
    connect(reply_, &QNetworkReply::finished, this, [this] { finish(); });
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        timedOut_ = true;
        reply_->abort();
    });
    timer_.start(timeoutMs);
}

AiHttpCall::~AiHttpCall() {
    // The flag and the disconnect come before the abort, whose finished signal would otherwise
    // call back from an object being destroyed.
    finished_ = true;
    reply_->disconnect(this);
    reply_->abort();
}

void AiHttpCall::cancel() {
    if (finished_)
        return;
    cancelled_ = true;
    reply_->abort();
}

void AiHttpCall::finish() {
    if (finished_)
        return;
    finished_ = true;
    timer_.stop();
    HttpOutcome outcome;
    outcome.timedOut = timedOut_;
    outcome.cancelled = cancelled_;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!timedOut_ && !cancelled_ && status.isValid()) {
        outcome.answered = true;
        outcome.status = status.toInt();
        outcome.body = reply_->readAll();
        QStringList headers;
        for (const auto &[name, value] : reply_->rawHeaderPairs())
            headers.append(QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value));
        outcome.headers = headers.join(QStringLiteral(", "));
        outcome.retryAfter = reply_->rawHeader("Retry-After");
    }
    outcome.error = reply_->error();
    outcome.errorString = reply_->errorString();
    // The callback runs from a local, and no member is touched after it.
    Done done = std::move(done_);
    done(outcome);
}

} // namespace kto
