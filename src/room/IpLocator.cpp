/*
 * Looks up the location of an IP address over HTTP, keeping one pending record per call under a
 * rising id. Locate builds the getip address, sends a GET and arms a timeout. Finish runs for
 * whichever comes first: the reply, the timeout, or, for a refused base, a zero-delay timer. It
 * removes the record, tears down the timer and reply, and calls the done handler once. The
 * destructor aborts the replies still running and calls no handler.
 */
#include "room/IpLocator.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include "common/Clock.h"
#include "room/RoomLog.h"

namespace zov {

struct HttpIpLocator::Pending {
    QPointer<QNetworkReply> reply;
    std::unique_ptr<ITimer> timeout;
    Done done;
};

HttpIpLocator::HttpIpLocator(IScheduler& scheduler, QString baseUrl)
    : scheduler_(scheduler), baseUrl_(std::move(baseUrl)) {}

HttpIpLocator::~HttpIpLocator() {
    // The records are moved out before the replies are touched, and their done handlers are never
    // called.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, p] : pending) {
        if (p->reply) {
            p->reply->disconnect();
            p->reply->abort();
            p->reply->deleteLater();
        }
    }
}

QString HttpIpLocator::RequestUrl(const QString& baseUrl, const QString& dotted) {
    const QUrl base(baseUrl.trimmed());
    const QString scheme = base.scheme().toLower();
    // Only an http or https base with a host is used; anything else gives an empty string, which
    // Locate treats as refused.
    if (!base.isValid() || base.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        return {};
    }
    QString text = base.toString();
    // The slash is added when missing, so a base ending in "api" becomes "api/getip?ip=" followed
    // by the address.
    if (!text.endsWith(u'/')) {
        text += u'/';
    }
    return text + QStringLiteral("getip?ip=") + dotted;
}

QString HttpIpLocator::LocationFromBody(const QByteArray& body) {
    QString text = QString::fromUtf8(body);
    const qsizetype lineEnd = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineEnd >= 0) {
        text.truncate(lineEnd);
    }
    text = text.trimmed();
    // The text is cut to kMaxLocationChars UTF-16 units, and a high surrogate left at the end is
    // dropped so no half character remains.
    if (text.size() > kMaxLocationChars) {
        text.truncate(kMaxLocationChars);
        if (text.back().isHighSurrogate()) {
            text.chop(1);
        }
    }
    return text;
}

void HttpIpLocator::Locate(const QString& dotted, Done done) {
    const std::uint64_t id = nextId_++;
    auto pending = std::make_unique<Pending>();
    pending->done = std::move(done);
    pending->timeout = scheduler_.CreateTimer([this, id] {
        qCInfo(lcRoom) << "IP location service did not answer in time";
        Finish(id, QString());
    });
    const QString url = RequestUrl(baseUrl_, dotted);
    if (url.isEmpty()) {
        qCInfo(lcRoom) << "IP location service address is not http(s); no location";
        // Later, never from inside Locate.
        pending->timeout->StartOnce(0);
        pending_[id] = std::move(pending);
        return;
    }
    if (!network_) {
        network_ = std::make_unique<QNetworkAccessManager>();
    }
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = network_->get(request);
    pending->reply = reply;
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, id, reply] {
        QString location;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status == 200) {
            // At most 64 KiB of the body is read; a network error or any status other than 200
            // gives an empty location.
            location = LocationFromBody(reply->read(64 * 1024));
        } else {
            qCInfo(lcRoom) << "IP location service failed:" << reply->errorString();
        }
        Finish(id, location);
    });
    pending->timeout->StartOnce(kTimeoutMs);
    pending_[id] = std::move(pending);
}

void HttpIpLocator::Finish(std::uint64_t id, const QString& location) {
    const auto it = pending_.find(id);
    // A second finish for the same id, such as a timeout after the reply, finds no record and does
    // nothing.
    if (it == pending_.end()) {
        return;
    }
    std::unique_ptr<Pending> pending = std::move(it->second);
    pending_.erase(it);
    pending->timeout->Stop();
    // This may run inside the timer's own callback: the timer is destroyed
    // at the next finish instead of now.
    retired_.clear();
    retired_.push_back(std::move(pending->timeout));
    if (pending->reply) {
        // The reply is disconnected before the abort, so the finished signal that abort emits
        // cannot reach Finish again.
        pending->reply->disconnect();
        if (pending->reply->isRunning()) {
            pending->reply->abort();
        }
        pending->reply->deleteLater();
    }
    if (pending->done) {
        pending->done(location);
    }
}

}  // namespace zov
