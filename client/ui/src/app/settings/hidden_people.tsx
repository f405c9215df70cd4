// "Personnes masquées": the people hidden in this session, each with a way back.
import { t } from "../../i18n";
import { PersonAvatar, PersonName } from "../../kit/person";
import { mutes, people } from "../../stores/people";

export function HiddenPeople() {
  const hidden = mutes.value;
  if (hidden.length === 0) return null;
  return (
    <section class="card hidden-people" id="hidden-people" aria-labelledby="hidden-people-title">
      <h3 class="card-title" id="hidden-people-title">
        {t("mutes.title")}
      </h3>
      <ul class="people-list">
        {hidden.map((pubkey) => (
          <li class="person-row" key={pubkey}>
            <PersonAvatar pubkey={pubkey} size={36} />
            <PersonName pubkey={pubkey} />
            <button type="button" class="link-btn" onClick={() => void people.unmutePerson(pubkey).catch(() => null)}>
              {t("mutes.show")}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
