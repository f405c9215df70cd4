// The profile editor ("Mon profil"): the photo and the name shown to everyone.
import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../../i18n";
import { Button } from "../../kit/button";
import { TextField } from "../../kit/fields";
import { Sheet } from "../../kit/overlay";
import { PersonAvatar } from "../../kit/person";
import { appState } from "../../stores/app";
import { people, profile } from "../../stores/people";
import { detectPlatform } from "../../platform";
import { bridge } from "../../stores/connection";
import { profileEditor } from "../../stores/ui";
import { errorText } from "../../error_text";

// Pictures larger than this are not even read: the core would refuse them anyway.
const MAX_PICTURE_BYTES = 15 * 1024 * 1024;

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

export function ProfileEditor() {
  return profileEditor.value ? <EditorSheet /> : null;
}

function EditorSheet() {
  const me = appState().pubkey ?? "";
  const [name, setName] = useState(() => profile(me)?.name ?? "");
  const [picture, setPicture] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  // On the desktop the program's own dialog picks the file and the core reads it.
  const [desktop, setDesktop] = useState(false);
  const [pickedPath, setPickedPath] = useState<string | null>(null);
  useEffect(() => {
    void detectPlatform(bridge()).then((platform) => setDesktop(platform === "desktop"));
  }, []);
  const choose = async () => {
    if (!desktop) {
      input.current?.click();
      return;
    }
    const path = await people.pickPicture().catch(() => null);
    if (path) {
      setPickedPath(path);
      setPicture(null);
    }
  };
  const close = () => (profileEditor.value = false);
  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      await people.updateProfile(name, picture ?? pickedPath ?? undefined);
      close();
    } catch (failure) {
      setError(errorText(failure) || t("profile.refused"));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Sheet title={t("profile.title")} onClose={close}>
      <form
        class="profile-editor"
        id="profile-editor"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <button type="button" class="photo-pick" id="profile-photo" onClick={() => void choose()}>
          {picture ? (
            <img class="avatar" src={picture} width={96} height={96} alt="" />
          ) : (
            <PersonAvatar pubkey={me} size={96} />
          )}
          <span>{t("profile.photo")}</span>
          {pickedPath && <span class="picked-file">{pickedPath.split(/[\\/]/).pop()}</span>}
        </button>
        <input
          ref={input}
          type="file"
          accept="image/*"
          hidden
          id="profile-photo-file"
          aria-label={t("profile.photo")}
          onChange={async (event) => {
            const file = (event.currentTarget as HTMLInputElement).files?.[0];
            if (!file) return;
            if (file.size > MAX_PICTURE_BYTES) {
              setError(t("profile.refused"));
              return;
            }
            setPicture(await readAsDataUrl(file));
          }}
        />
        <TextField
          label={t("profile.name")}
          placeholder={t("profile.name.ph")}
          hint={t("profile.name.hint")}
          value={name}
          onInput={setName}
          name="display-name"
          error={error}
        />
        <div class="form-actions">
          <Button kind="secondary" id="profile-cancel" onClick={close}>
            {t("profile.cancel")}
          </Button>
          <Button type="submit" id="profile-save" busy={busy}>
            {busy ? t("profile.saving") : t("profile.save")}
          </Button>
        </div>
      </form>
    </Sheet>
  );
}
