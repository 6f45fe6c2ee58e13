/*
 * Converts property lists to and from Qt values through libplist. parse hands bytes to libplist,
 * owns the returned tree through PlistPtr and converts it recursively with toVariant; read adds a
 * size limit and puts the path into errors. write converts the other way with fromVariant, encodes
 * to XML or binary and saves the result.
 */
#include "plistfile.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <plist/plist.h>

#include <limits>
#include <memory>

namespace {

// Frees a libplist tree; freeing the root frees its children, so one owner per tree is enough.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Seconds between the Unix epoch and the property-list epoch (2001-01-01T00:00:00Z).
constexpr qint64 plistEpochOffset = 978307200;

// Returns an invalid QVariant for an unsupported node type or too deep nesting. Arrays and
// dictionaries pass that on, so one bad node invalidates the whole result.
QVariant toVariant(plist_t node, int depth)
{
    // A crafted file could nest deeply enough to exhaust the stack.
    if (depth > 64)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        // libplist 2.2 keeps every integer as 64 unsigned bits; a stored negative number
        // comes back as its two's complement, which is what the cast restores.
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant::fromValue(qint64(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_STRING: {
        char *s = nullptr;
        plist_get_string_val(node, &s);
        // The caller frees the copy libplist returns; a null string becomes an empty one.
        QString result = QString::fromUtf8(s ? s : "");
        free(s);
        return result;
    }
    case PLIST_DATA: {
        char *d = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &d, &length);
        QByteArray result(d, qsizetype(length));
        free(d);
        return result;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Dates are seconds plus microseconds since 2001. For example, sec 0 and usec 500000 give
        // 978307200 * 1000 + 500 = 978307200500 ms, which is 2001-01-01T00:00:00.5Z.
        return QDateTime::fromMSecsSinceEpoch((qint64(sec) + plistEpochOffset) * 1000 + usec / 1000, Qt::UTC);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant item = toVariant(plist_array_get_item(node, i), depth + 1);
            if (!item.isValid())
                return {};
            list.append(item);
        }
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        // The iterator is freed on every exit, including the early return on a bad value; a null
        // key ends the walk.
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key)
                break;
            QVariant item = toVariant(value, depth + 1);
            const QString name = QString::fromUtf8(key);
            free(key);
            if (!item.isValid()) {
                free(it);
                return {};
            }
            map.insert(name, item);
        }
        free(it);
        return map;
    }
    default:
        return {};
    }
}

plist_t fromVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Every integer type is stored as 64 unsigned bits taken from toLongLong, so a negative
        // value keeps its bit pattern, which toVariant's cast turns back into the same number.
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), uint64_t(data.size()));
    }
    case QMetaType::QDateTime: {
        // For 2001-01-01T00:00:01.250Z, ms is 1250, giving 1 second and 250000 microseconds.
        // Before 2001 ms is negative and C++ division truncates toward zero, so both parts carry
        // the sign: -1500 gives -1 and -500000.
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - plistEpochOffset * 1000;
        return plist_new_date(int32_t(ms / 1000), int32_t((ms % 1000) * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant &item : value.toList())
            plist_array_append_item(array, fromVariant(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            plist_dict_set_item(dict, it.key().toUtf8().constData(), fromVariant(it.value()));
        return dict;
    }
    default:
        // Strings and all other types are stored as their toString() text; a type that has none
        // becomes an empty string.
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

} // namespace

namespace PlistFile {

ReadResult parse(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {{}, QStringLiteral("The property list is empty.")};
    plist_t root = nullptr;
    // libplist 2.2 picks XML or binary from the first bytes and gives no error text.
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    PlistPtr owner(root);
    if (!root)
        return {{}, QStringLiteral("The property list is malformed.")};
    QVariant value = toVariant(root, 0);
    if (!value.isValid())
        return {{}, QStringLiteral("The property list holds an unsupported or too deeply nested value.")};
    return {value, {}};
}

ReadResult read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString())};
    // Bundle settings and bundle Info.plist files are small; refuse anything absurd.
    constexpr qint64 maxSize = 16 * 1024 * 1024;
    if (file.size() > maxSize)
        return {{}, QStringLiteral("Cannot read %1: the file is too large.").arg(path)};
    ReadResult result = parse(file.readAll());
    if (!result.error.isEmpty())
        result.error = QStringLiteral("Cannot read %1: %2").arg(path, result.error);
    return result;
}

QString write(const QString &path, const QVariant &value, Format format)
{
    PlistPtr root(fromVariant(value));
    char *out = nullptr;
    uint32_t length = 0;
    if (format == Format::Xml)
        plist_to_xml(root.get(), &out, &length);
    else
        plist_to_bin(root.get(), &out, &length);
    // A null buffer means encoding failed; otherwise it is copied and freed with the free call
    // that matches its format.
    if (!out)
        return QStringLiteral("Cannot encode the property list for %1.").arg(path);
    const QByteArray bytes(out, qsizetype(length));
    if (format == Format::Xml)
        plist_to_xml_free(out);
    else
        plist_to_bin_free(out);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any old file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return {};
}

}
