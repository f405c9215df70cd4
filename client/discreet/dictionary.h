#pragma once
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vestrel::discreet {

// The 4352 words of the compressed text format, in the order that gives their codes: the first
// 256 take 9 bits, the others 14. Embedded from assets/discreet/dictionary.txt.
class Dictionary {
public:
    static constexpr uint16_t kSize = 4352;
    static constexpr uint16_t kShortCodes = 256;

    static const Dictionary &instance();

    std::optional<uint16_t> find(const QString &lowerCaseWord) const;
    const QString &word(uint16_t id) const { return m_words.at(id); }
    qsizetype size() const { return m_words.size(); }

private:
    Dictionary();
    QStringList m_words;
    QHash<QString, uint16_t> m_ids;
};

} // namespace vestrel::discreet
