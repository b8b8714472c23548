// The self-updater's face: check, download with progress, install. It is
// always mounted, because the lock of a forced update must follow every
// status, also while the dialog is closed. Progress arrives through the
// updater's events; the dialog polls nothing.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { cmd } from '../bridge';
import type { UpdaterStatus } from '../types';
import { DialogFrame } from './DialogFrame';
import { updateTexts as T } from '../texts';
import { byteLine, downloadPercent, failureMessage, nextLocked, updateTitle } from './update';
import { dismissedKey, fields, isUpdateForced, isUpdateOffered, updateDismissKey } from '../common/update';

export interface UpdateDialogProps {
  open: boolean;
  reason: 'auto' | 'manual';
  status: UpdaterStatus;
  onStatus: (status: UpdaterStatus) => void;
  onClose: () => void;
}

function errorStatus(currentVersion: string, message: string): UpdaterStatus {
  return { state: 'error', currentVersion, message };
}

export function UpdateDialog(props: UpdateDialogProps) {
  const { open, status } = props;
  const [working, setWorking] = useState(false);
  // The lock is worked out while rendering from the previous status, so the
  // frame never shows one render of a wrongly closable dialog.
  const [memo, setMemo] = useState({ status, open, locked: nextLocked(false, status) });
  let locked = memo.locked;
  if (memo.status !== status || memo.open !== open) {
    locked = memo.open && !open ? false : locked;
    if (memo.status !== status) locked = nextLocked(locked, status);
    setMemo({ status, open, locked });
    if (memo.open && !open && working) setWorking(false);
  }

  const latest = useRef(status);
  latest.current = status;
  const onStatus = useRef(props.onStatus);
  onStatus.current = props.onStatus;
  // Advanced at every opening and closing; the opening check's answer counts
  // only while its opening lasts.
  const openGen = useRef(0);

  useEffect(() => {
    openGen.current += 1;
    if (!open) return;
    const gen = openGen.current;
    const s = latest.current;
    if (isUpdateOffered(s)) return;
    const current = fields(s).currentVersion;
    onStatus.current({ state: 'checking', currentVersion: current });
    setWorking(true);
    cmd.checkForUpdates().then(
      (answer) => {
        if (openGen.current !== gen) return;
        onStatus.current(answer);
        setWorking(false);
      },
      (e) => {
        if (openGen.current !== gen) return;
        onStatus.current(errorStatus(current, failureMessage(e, T.checkFailed)));
        setWorking(false);
      },
    );
  }, [open]);

  if (!open) return null;

  const f = fields(status);
  const forced = isUpdateForced(status);
  const blocked = locked || forced;
  const closable = !blocked && status.state !== 'downloading';
  const current = f.currentVersion;

  const requestClose = () => {
    if (!closable) return;
    const key = updateDismissKey(status);
    if (key !== null && !blocked) {
      try {
        localStorage.setItem(dismissedKey, key);
      } catch {
        // Storage refused: the offer may open again, nothing else is lost.
      }
    }
    props.onClose();
  };

  const download = () => {
    setWorking(true);
    cmd.downloadUpdate().then(
      (answer) => onStatus.current(answer),
      (e) => onStatus.current(errorStatus(current, failureMessage(e, T.downloadFailed))),
    ).finally(() => setWorking(false));
  };

  const install = () => {
    setWorking(true);
    cmd.installUpdate().then(
      (r) => {
        // On success the application quits shortly; the buttons stay disabled.
        if (r && r.ok === true) return;
        onStatus.current(errorStatus(current, r?.message || T.installRefused));
        setWorking(false);
      },
      (e) => {
        onStatus.current(errorStatus(current, failureMessage(e, T.installFailed)));
        setWorking(false);
      },
    );
  };

  const retry = () => {
    setWorking(true);
    onStatus.current({ state: 'checking', currentVersion: current });
    cmd.checkForUpdates().then(
      (answer) => onStatus.current(answer),
      (e) => onStatus.current(errorStatus(current, failureMessage(e, T.checkFailed))),
    ).finally(() => setWorking(false));
  };

  const closeButton = closable ? (
    <button type="button" onClick={requestClose}>
      {T.close}
    </button>
  ) : null;

  let body: ReactNode;
  let footer: ReactNode;
  switch (status.state) {
    case 'available':
      body = (
        <>
          {blocked && <p className="dialog-text error">{T.blockedWarning}</p>}
          <p className="dialog-text">
            {T.offerLead}
            <strong>{'v' + (f.version ?? '')}</strong>
            {T.offerCurrent(current)}
          </p>
          {f.releaseNotes ? <div className="release-notes">{f.releaseNotes}</div> : null}
        </>
      );
      footer = (
        <>
          {!blocked && (
            <button type="button" onClick={requestClose}>
              {T.later}
            </button>
          )}
          <button type="button" className="primary" disabled={working} onClick={download}>
            {T.download}
          </button>
        </>
      );
      break;
    case 'downloading': {
      const pct = downloadPercent(f.percent);
      body = (
        <>
          <p className="dialog-text">{T.downloading(f.version ?? '')}</p>
          <div className="progress" role="progressbar" aria-valuenow={pct} aria-valuemin={0} aria-valuemax={100}>
            <div className="progress-fill" style={{ width: pct + '%' }} />
          </div>
          <p className="byte-line">{byteLine(f.transferred, f.total)}</p>
        </>
      );
      footer = (
        <button type="button" disabled>
          {T.downloadingButton(pct)}
        </button>
      );
      break;
    }
    case 'downloaded':
      body = <p className="dialog-text">{T.downloaded(f.version ?? '')}</p>;
      footer = (
        <>
          {!blocked && (
            <button type="button" onClick={requestClose}>
              {T.laterAgain}
            </button>
          )}
          <button type="button" className="primary" disabled={working} onClick={install}>
            {T.install}
          </button>
        </>
      );
      break;
    case 'error':
      body = <p className="dialog-text error">{f.message ?? ''}</p>;
      footer = (
        <>
          {!blocked && (
            <button type="button" onClick={requestClose}>
              {T.close}
            </button>
          )}
          <button type="button" className="primary" disabled={working} onClick={retry}>
            {T.retry}
          </button>
        </>
      );
      break;
    case 'not-available':
      body = <p className="dialog-text">{f.message || T.upToDate(current)}</p>;
      footer = closeButton;
      break;
    case 'idle':
      body = <p className="dialog-text">{working ? T.checking : T.idle}</p>;
      footer = closeButton;
      break;
    default:
      body = <p className="dialog-text">{T.checking}</p>;
      footer = closeButton;
  }

  return (
    <DialogFrame
      width="update"
      className="update-dialog"
      titleId="update-title"
      title={updateTitle(blocked, props.reason)}
      closeGlyph={T.closeGlyph}
      showClose={closable}
      onCloseButton={requestClose}
      onBackdrop={requestClose}
      onEscape={requestClose}
      escapeCapture
      footerAlign="end"
      footer={footer}
    >
      {body}
    </DialogFrame>
  );
}
