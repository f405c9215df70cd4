// "Soutenir Vestrel": what helps the program live, shown in the window itself when the maker's
// page is not a web address the system's browser can open.
import { signal } from "@preact/signals";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { Sheet } from "../../kit/overlay";
import { openCategory } from "../../stores/ui";

const WAYS = ["support.invite", "support.relay", "support.free"] as const;

// Open above the frame (a sheet inside a glassy panel would be held inside it).
export const supportOpen = signal(false);

export function SupportSheet() {
  if (!supportOpen.value) return null;
  const onClose = () => (supportOpen.value = false);
  return (
    <Sheet title={t("set.footer")} onClose={onClose}>
      <div class="support" id="support-sheet">
        <p class="support-lead">{t("support.lead")}</p>
        <ul class="support-ways">
          {WAYS.map((key) => (
            <li>{t(key)}</li>
          ))}
        </ul>
        <Button
          kind="secondary"
          icon="network"
          onClick={() => {
            onClose();
            openCategory("network");
          }}
        >
          {t("support.network")}
        </Button>
      </div>
    </Sheet>
  );
}
