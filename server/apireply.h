#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

/// One answer before the test switches decide how it goes on the wire.
struct ApiReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QString filePath;     ///< when set, the body is this file, streamed from disk
    qint64 fileSize = 0;
    QByteArray allow;     ///< the Allow header of a 405

    [[nodiscard]] static ApiReply json(int status, const QJsonObject &object);
    /// {"ok": true}
    [[nodiscard]] static ApiReply ok(bool value = true);
    /// The error envelope {"error": {"code": …, "message": … or null}}.
    [[nodiscard]] static ApiReply error(int status, const QString &code, const std::optional<QString> &message);
    /// 400 "validation" with a message that names the fault.
    [[nodiscard]] static ApiReply invalid(const QString &message);
    [[nodiscard]] static ApiReply notFound();
    [[nodiscard]] static ApiReply file(const QString &path, qint64 size);
};
