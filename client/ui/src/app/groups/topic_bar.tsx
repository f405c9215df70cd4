// The topic bar of a group: "Tous", one chip per topic, and "+" which opens a field for a new
// topic (at most 40 characters). The chosen topic filters the texts and goes with new ones.
import type { JSX } from "preact";
import { useEffect, useId, useRef, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Icon } from "../../kit/icons";
import { newTopic, TOPIC_MAX } from "./logic";

export function TopicBar(props: {
  topics: readonly string[];
  current: string | null;
  onChoose: (topic: string | null) => void;
  onCreate: (topic: string) => Promise<void>;
}): JSX.Element {
  const [adding, setAdding] = useState(false);
  const [text, setText] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const id = useId();
  useEffect(() => {
    if (adding) field.current?.focus();
  }, [adding]);
  const name = newTopic(text, props.topics);
  const create = async () => {
    if (!name) return;
    await props.onCreate(name);
    setText("");
    setAdding(false);
  };
  return (
    <div class="topic-bar" id="topic-bar" data-no-swipe="1">
      <div class="topic-chips" role="group" aria-label={t("group.topics.title")}>
        <button type="button" class={`chip ${props.current === null ? "is-on" : ""}`} aria-pressed={props.current === null ? "true" : "false"} data-topic="" onClick={() => props.onChoose(null)}>
          {t("group.topics.all")}
        </button>
        {props.topics.map((topic) => (
          <button
            type="button"
            key={topic}
            class={`chip ${props.current === topic ? "is-on" : ""}`}
            aria-pressed={props.current === topic ? "true" : "false"}
            data-topic={topic}
            onClick={() => props.onChoose(topic)}
          >
            <bdi>#{topic}</bdi>
          </button>
        ))}
        <button
          type="button"
          class="chip chip-add"
          id="topic-add"
          aria-label={t("group.topics.new")}
          title={t("group.topics.new")}
          aria-expanded={adding ? "true" : "false"}
          onClick={() => setAdding(!adding)}
        >
          <span aria-hidden="true">+</span>
        </button>
      </div>
      {adding && (
        <form
          class="topic-form"
          onSubmit={(event) => {
            event.preventDefault();
            void create();
          }}
        >
          <label class="sr-only" for={id}>
            {t("group.topics.placeholder")}
          </label>
          <input
            ref={field}
            id={id}
            class="input"
            type="text"
            maxLength={TOPIC_MAX}
            value={text}
            placeholder={t("group.topics.placeholder")}
            autoComplete="off"
            onInput={(event) => setText((event.currentTarget as HTMLInputElement).value)}
            onKeyDown={(event) => {
              if (event.key === "Escape") {
                event.stopPropagation();
                setAdding(false);
              }
            }}
          />
          <button type="submit" class="btn btn-primary btn-small" id="topic-create" disabled={!name}>
            <Icon name="check" size={16} />
            {t("group.create")}
          </button>
        </form>
      )}
    </div>
  );
}
