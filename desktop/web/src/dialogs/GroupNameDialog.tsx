// Asks for the name of a new group, or the new name of a group. The name is
// sent as typed: the engine trims it and enforces its limits.

import { useState } from 'react';
import { DialogFrame } from './DialogFrame';
import { dialogTexts, groupTexts } from '../texts';

export const groupNameMaxLength = 80;

export interface GroupNameDialogProps {
  title: string;
  initial: string;
  confirmLabel: string;
  busy: boolean;
  onClose: () => void;
  onConfirm: (name: string) => void;
}

export function GroupNameDialog(props: GroupNameDialogProps) {
  const [name, setName] = useState(props.initial);
  const blank = name.trim() === '';
  const close = () => {
    if (!props.busy) props.onClose();
  };
  const submit = () => {
    if (!props.busy && !blank) props.onConfirm(name);
  };
  return (
    <DialogFrame
      width="narrow"
      titleId="group-name-title"
      title={props.title}
      closeDisabled={props.busy}
      onCloseButton={close}
      onBackdrop={close}
      onEscape={close}
      onSubmit={submit}
      footerAlign="end"
      footer={
        <>
          <button type="button" disabled={props.busy} onClick={close}>
            {dialogTexts.cancel}
          </button>
          <button type="submit" className="primary" disabled={props.busy || blank}>
            {props.confirmLabel}
          </button>
        </>
      }
    >
      <div className="field">
        <label className="field-label" htmlFor="group-name-input">
          {groupTexts.field}
        </label>
        <input
          id="group-name-input"
          type="text"
          value={name}
          maxLength={groupNameMaxLength}
          autoFocus
          spellCheck={false}
          onChange={(e) => setName(e.target.value)}
        />
      </div>
    </DialogFrame>
  );
}
