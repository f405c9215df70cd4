// The two codes (secret and panic) used by onboarding, the mandatory codes screen and the
// security settings: digits only, at least the minimum each, and different.
import { useState } from "preact/hooks";
import { t } from "../i18n";
import { Button } from "../kit/button";
import { CodeField } from "../kit/fields";
import { errorText } from "../error_text";

export const PIN_MIN = 6;

// Why a pair cannot be submitted, or null when it can.
export function codesProblem(code: string, panicCode: string): "short" | "same" | null {
  if (code.length < PIN_MIN || panicCode.length < PIN_MIN) return "short";
  if (code === panicCode) return "same";
  return null;
}

// What the form shows under the fields: once a submission was refused, the problem the codes
// still have (none once they are fixed); before that, only two long enough codes that are equal.
export function formProblem(tried: boolean, code: string, panicCode: string): "short" | "same" | null {
  const found = codesProblem(code, panicCode);
  if (tried) return found;
  return found === "same" ? "same" : null;
}

export function problemText(problem: "short" | "same"): string {
  return problem === "same" ? t("on.restore.diff") : t("codes.short");
}

// The secret code and the panic code, as every form that sets them shows them.
export function CodePairFields(props: {
  code: string;
  panic: string;
  setCode: (value: string) => void;
  setPanic: (value: string) => void;
  disabled?: boolean;
  panicPlaceholder?: string;
}) {
  return (
    <>
      <CodeField
        name="code"
        label={t("on.restore.pin")}
        hint={t("on.restore.pin.hint")}
        placeholder={t("on.restore.pin.ph", { n: PIN_MIN })}
        value={props.code}
        onInput={props.setCode}
        disabled={props.disabled}
      />
      <CodeField
        name="panicCode"
        label={t("on.restore.duress")}
        hint={`${t("on.restore.duress.hint")} ${t("codes.panic.erases")}`}
        placeholder={props.panicPlaceholder ?? t("on.restore.duress.ph")}
        value={props.panic}
        onInput={props.setPanic}
        disabled={props.disabled}
      />
    </>
  );
}

export function CodesForm(props: {
  submitLabel: string;
  busyLabel?: string;
  panicPlaceholder?: string;
  error?: string | null;
  // Rejects with the text to show; the form stays open then.
  onSubmit: (code: string, panicCode: string) => Promise<unknown>;
  // Problems shown as toasts (settings) instead of under the fields.
  onProblem?: (text: string) => void;
  id?: string;
}) {
  const [code, setCode] = useState("");
  const [panic, setPanic] = useState("");
  const [busy, setBusy] = useState(false);
  const [tried, setTried] = useState(false);
  const submit = async (event: Event) => {
    event.preventDefault();
    if (busy) return;
    const found = codesProblem(code, panic);
    if (found) {
      if (props.onProblem) props.onProblem(problemText(found));
      else setTried(true);
      return;
    }
    setBusy(true);
    try {
      await props.onSubmit(code, panic);
    } catch {
      // The store's error is shown under the fields.
    } finally {
      setBusy(false);
    }
  };
  const problem = formProblem(tried && !props.onProblem, code, panic);
  const shown = (problem && problemText(problem)) ?? (props.error ? errorText(props.error) : null);
  return (
    <form class="codes-form" onSubmit={submit} id={props.id} noValidate>
      <CodePairFields
        code={code}
        panic={panic}
        setCode={setCode}
        setPanic={setPanic}
        disabled={busy}
        panicPlaceholder={props.panicPlaceholder}
      />
      {shown && (
        <p class="form-error" role="alert">
          {shown}
        </p>
      )}
      <Button type="submit" busy={busy} class="btn-wide">
        {busy ? (props.busyLabel ?? t("codes.saving")) : props.submitLabel}
      </Button>
    </form>
  );
}
