// Asks for one line of text: the name of a new group or the new name of a
// group, or the version a packaging script writes into the project's
// manifests. The text lives with the caller; this draws the field, its note
// and the two buttons, and closes or confirms only while nothing is busy.

import { useLayoutEffect, useRef } from 'react';
import { DialogFrame } from './DialogFrame';
import { dialogTexts } from '../texts';

export interface PromptDialogProps {
  titleId: string;
  title: string;
  subtitle?: string;
  label: string;
  inputId: string;
  value: string;
  maxLength: number;
  placeholder?: string;
  inputDisabled?: boolean;
  // The whole text is selected when the field takes focus, and again when
  // `filled` turns true while it has focus, so the first key typed replaces
  // a text that arrived after the field took focus.
  selectOnFocus?: boolean;
  filled?: boolean;
  note?: { text: string; error: boolean };
  confirmLabel: string;
  canConfirm: boolean;
  busy: boolean;
  onChange: (value: string) => void;
  onClose: () => void;
  onConfirm: () => void;
}

export function PromptDialog(props: PromptDialogProps) {
  const { busy, filled, selectOnFocus } = props;
  const input = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    const el = input.current;
    if (selectOnFocus && filled && el && document.activeElement === el) el.select();
  }, [filled, selectOnFocus]);
  const close = () => {
    if (!busy) props.onClose();
  };
  return (
    <DialogFrame
      width="narrow"
      titleId={props.titleId}
      title={props.title}
      subtitle={props.subtitle}
      closeDisabled={busy}
      onCloseButton={close}
      onBackdrop={close}
      onEscape={close}
      onSubmit={() => {
        if (props.canConfirm) props.onConfirm();
      }}
      footerAlign="end"
      footer={
        <>
          <button type="button" disabled={busy} onClick={close}>
            {dialogTexts.cancel}
          </button>
          <button type="submit" className="primary" disabled={!props.canConfirm}>
            {props.confirmLabel}
          </button>
        </>
      }
    >
      <div className="field">
        <label className="field-label" htmlFor={props.inputId}>
          {props.label}
        </label>
        <input
          id={props.inputId}
          ref={input}
          type="text"
          value={props.value}
          maxLength={props.maxLength}
          placeholder={props.placeholder}
          autoFocus
          spellCheck={false}
          disabled={props.inputDisabled}
          onFocus={selectOnFocus ? (e) => e.target.select() : undefined}
          onChange={(e) => props.onChange(e.target.value)}
        />
      </div>
      {props.note && <p className={'dialog-text ' + (props.note.error ? 'error' : 'muted')}>{props.note.text}</p>}
    </DialogFrame>
  );
}
