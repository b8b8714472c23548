// Asks which version a packaging script writes into the project's manifests
// before it runs. "执行" is only offered for a version the engine accepts.

import { useLayoutEffect, useRef } from 'react';
import { scriptTitle } from '../common/format';
import { DialogFrame } from './DialogFrame';
import { dialogTexts, versionTexts } from '../texts';
import { canRunVersion, versionFilesNote, type VersionPrompt } from './version';

export const versionMaxLength = 64;

export interface SetVersionDialogProps {
  prompt: VersionPrompt;
  busy: boolean;
  onClose: () => void;
  onChange: (version: string) => void;
  onConfirm: () => void;
}

export function SetVersionDialog(props: SetVersionDialogProps) {
  const { prompt, busy } = props;
  const can = canRunVersion(prompt, busy);
  const input = useRef<HTMLInputElement>(null);
  // The version read from the manifests arrives after the field took focus;
  // selected then, the first key typed replaces it instead of adding to it.
  const filled = !prompt.loading && !prompt.touched && prompt.version !== '';
  useLayoutEffect(() => {
    const el = input.current;
    if (filled && el && document.activeElement === el) el.select();
  }, [filled]);
  const close = () => {
    if (!busy) props.onClose();
  };
  return (
    <DialogFrame
      width="narrow"
      titleId="version-dialog-title"
      title={versionTexts.title}
      subtitle={scriptTitle(prompt.script)}
      closeDisabled={busy}
      onCloseButton={close}
      onBackdrop={close}
      onEscape={close}
      onSubmit={() => {
        if (can) props.onConfirm();
      }}
      footerAlign="end"
      footer={
        <>
          <button type="button" disabled={busy} onClick={close}>
            {dialogTexts.cancel}
          </button>
          <button type="submit" className="primary" disabled={!can}>
            {versionTexts.run}
          </button>
        </>
      }
    >
      <div className="field">
        <label className="field-label" htmlFor="version-input">
          {versionTexts.field}
        </label>
        <input
          id="version-input"
          ref={input}
          type="text"
          value={prompt.version}
          maxLength={versionMaxLength}
          placeholder={versionTexts.placeholder}
          autoFocus
          spellCheck={false}
          disabled={busy || (!prompt.loading && prompt.files.length === 0)}
          onFocus={(e) => e.target.select()}
          onChange={(e) => props.onChange(e.target.value)}
        />
      </div>
      {prompt.error ? (
        <p className="dialog-text error">{prompt.error}</p>
      ) : (
        <p className="dialog-text muted">{versionFilesNote(prompt)}</p>
      )}
    </DialogFrame>
  );
}
