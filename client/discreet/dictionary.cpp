/*
 * Loads the word list once and gives each line its position as the word's code, with a hash for
 * the reverse lookup.
 */
#include "client/discreet/dictionary.h"

#include <QFile>

#include <stdexcept>

namespace vestrel::discreet {

const Dictionary &Dictionary::instance()
{
    // Built on first use; if the constructor throws, C++ retries the construction on the next
    // call.
    static const Dictionary dictionary;
    return dictionary;
}

Dictionary::Dictionary()
{
    QFile file(QStringLiteral(":/discreet/dictionary.txt"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("discreet dictionary missing");
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        m_ids.insert(line, uint16_t(m_words.size()));
        m_words.append(line);
    }
    // A repeated line overwrites its hash entry, so m_ids ends smaller than m_words and the list
    // counts as damaged.
    if (m_words.size() != kSize || m_ids.size() != kSize)
        throw std::runtime_error("discreet dictionary damaged");
}

std::optional<uint16_t> Dictionary::find(const QString &lowerCaseWord) const
{
    const auto it = m_ids.constFind(lowerCaseWord);
    if (it == m_ids.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace vestrel::discreet
