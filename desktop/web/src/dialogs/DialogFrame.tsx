// The shared frame of every dialog: a backdrop over the whole window, a modal
// frame labelled by its title, a header with the close control, a scrolling
// body and a footer. Whether a backdrop press or Escape actually closes the
// dialog is each dialog's own rule, so both only ask through callbacks.

import { useLayoutEffect, useRef, type FormEvent, type ReactNode } from 'react';
import { dialogTexts } from '../texts';
import { CloseIcon } from '../icons';
import './dialogs.css';

export type DialogWidth = 'wide' | 'narrow' | 'settings' | 'update';

interface Props {
  width: DialogWidth;
  titleId?: string;
  title: ReactNode;
  chip?: ReactNode;
  subtitle?: string;
  // The header's close control: the 20 px icon, or the glyph "×" of the
  // update dialog; `showClose` false leaves it out altogether.
  closeGlyph?: string;
  showClose?: boolean;
  closeDisabled?: boolean;
  onCloseButton: () => void;
  onBackdrop: () => void;
  // Heard on the window while the dialog is open. The update dialog listens in
  // the capture phase so that no dialog below it sees the key.
  onEscape: () => void;
  escapeCapture?: boolean;
  onSubmit?: () => void;
  footer?: ReactNode;
  footerAlign?: 'spread' | 'end';
  className?: string;
  children: ReactNode;
}

// An Escape that ends an input method's composition, or that closes the
// suggestion list of a field, belongs to that field and not to the dialog.
function closesDialog(e: KeyboardEvent): boolean {
  if (e.isComposing || e.keyCode === 229) return false;
  const t = e.target;
  return !(t instanceof HTMLInputElement && t.list !== null);
}

export function DialogFrame(props: Props) {
  const escape = useRef(props.onEscape);
  escape.current = props.onEscape;
  const capture = props.escapeCapture === true;

  // Attached when the frame is committed, not after the next paint, so a key
  // pressed the moment a dialog appears is already heard.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || !closesDialog(e)) return;
      if (capture) {
        e.preventDefault();
        e.stopImmediatePropagation();
      }
      escape.current();
    };
    window.addEventListener('keydown', onKey, capture);
    return () => window.removeEventListener('keydown', onKey, capture);
  }, [capture]);

  const header = (
    <div className="dialog-head">
      <div className="dialog-titles">
        <div className="dialog-title-row">
          <h2 className="dialog-title" id={props.titleId}>
            {props.title}
          </h2>
          {props.chip}
        </div>
        {props.subtitle !== undefined && props.subtitle !== '' && (
          <div className="dialog-subtitle" title={props.subtitle}>
            {props.subtitle}
          </div>
        )}
      </div>
      {props.showClose !== false && (
        <button
          type="button"
          className={props.closeGlyph ? 'dialog-close glyph' : 'dialog-close icon-btn'}
          aria-label={dialogTexts.close}
          title={dialogTexts.close}
          disabled={props.closeDisabled}
          onClick={props.onCloseButton}
        >
          {props.closeGlyph ?? <CloseIcon />}
        </button>
      )}
    </div>
  );
  const body = <div className="dialog-body">{props.children}</div>;
  const footer =
    props.footer === undefined || props.footer === null ? null : (
      <div className={props.footerAlign === 'end' ? 'dialog-foot align-end' : 'dialog-foot'}>{props.footer}</div>
    );
  const frameClass = `dialog dialog-${props.width}${props.className ? ' ' + props.className : ''}`;
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  const submit = (e: FormEvent) => {
    e.preventDefault();
    props.onSubmit?.();
  };

  return (
    <div
      className={props.width === 'update' ? 'dialog-backdrop update-backdrop' : 'dialog-backdrop'}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) props.onBackdrop();
      }}
    >
      {props.onSubmit ? (
        <form
          className={frameClass}
          role="dialog"
          aria-modal="true"
          aria-labelledby={props.titleId}
          onMouseDown={stop}
          onSubmit={submit}
          noValidate
        >
          {header}
          {body}
          {footer}
        </form>
      ) : (
        <div className={frameClass} role="dialog" aria-modal="true" aria-labelledby={props.titleId} onMouseDown={stop}>
          {header}
          {body}
          {footer}
        </div>
      )}
    </div>
  );
}
