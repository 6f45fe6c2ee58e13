/*
 * Single-quotes a string for the shell, writing each inner quote as '\'': it's becomes 'it'\''s'.
 */
#include "hub/install/shellquoted.h"

QString shellQuoted(const QString &value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
