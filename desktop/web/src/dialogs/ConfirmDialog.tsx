// A question with a danger button. "取消" takes the focus, so an Enter pressed
// right after the dialog opens cancels instead of deleting.

import { DialogFrame } from './DialogFrame';
import { dialogTexts } from '../texts';

export interface ConfirmDialogProps {
  title: string;
  subtitle: string;
  body: string;
  note: string;
  confirmLabel: string;
  busy: boolean;
  onClose: () => void;
  onConfirm: () => void;
}

export function ConfirmDialog(props: ConfirmDialogProps) {
  const close = () => {
    if (!props.busy) props.onClose();
  };
  return (
    <DialogFrame
      width="narrow"
      titleId="confirm-dialog-title"
      title={props.title}
      subtitle={props.subtitle}
      closeDisabled={props.busy}
      onCloseButton={close}
      onBackdrop={close}
      onEscape={close}
      footerAlign="end"
      footer={
        <>
          <button type="button" autoFocus disabled={props.busy} onClick={close}>
            {dialogTexts.cancel}
          </button>
          <button type="button" className="danger fill" disabled={props.busy} onClick={props.onConfirm}>
            {props.confirmLabel}
          </button>
        </>
      }
    >
      <p className="dialog-text">{props.body}</p>
      {props.note ? <p className="dialog-text muted">{props.note}</p> : null}
    </DialogFrame>
  );
}
