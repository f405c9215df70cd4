import { t } from "../i18n";
import { Logo } from "../kit/icons";

export function BootScreen() {
  return (
    <main class="screen boot-screen" aria-busy="true" aria-label={t("boot.label")} data-screen="boot">
      <div class="boot-mark">
        <Logo size={96} />
        <span class="wordmark wordmark-big">VESTREL</span>
      </div>
    </main>
  );
}
