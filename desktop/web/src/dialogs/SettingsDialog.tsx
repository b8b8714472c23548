// The application-wide settings: the login item (through the window shell's
// own service), the command-line tool in the user's terminal, and the way into
// the update dialog. Every action takes effect at once; closing saves nothing.

import { useEffect, useRef, useState } from 'react';
import { cmd } from '../bridge';
import { errorText } from '../common/format';
import type { CliInstallStatus } from '../types';
import { cliDetailText, cliInstallAction, cliStateLabel } from './cli';
import { DialogFrame } from './DialogFrame';
import { settingsTexts as T } from '../texts';

export interface SettingsDialogProps {
  launchAtLogin: boolean;
  currentVersion: string;
  updateAvailable: boolean;
  escapeDisabled: boolean;
  onClose: () => void;
  onLaunchAtLogin: (enabled: boolean) => void;
  onCheckUpdate: () => void;
}

export function SettingsDialog(props: SettingsDialogProps) {
  const [toggling, setToggling] = useState(false);
  const [message, setMessage] = useState('');
  const [cli, setCli] = useState<CliInstallStatus | null>(null);
  const [cliError, setCliError] = useState('');
  const [installing, setInstalling] = useState(false);
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    // The installer may take seconds (it runs the linked tool); an answer
    // that comes after the dialog closed belongs to nobody.
    cmd.cliInstallStatus().then(
      (s) => {
        if (open.current) setCli(s);
      },
      (e) => {
        if (open.current) setCliError(errorText(e));
      },
    );
    return () => {
      open.current = false;
    };
  }, []);

  // A change under way when the dialog closes still ends, and its answer
  // still reaches the main screen through onLaunchAtLogin.
  const switchLoginItem = async (wish: boolean) => {
    const before = props.launchAtLogin;
    const report = props.onLaunchAtLogin;
    setMessage('');
    setToggling(true);
    try {
      await (wish ? cmd.loginItemEnable() : cmd.loginItemDisable());
      const now = await cmd.loginItemIsEnabled();
      report(now);
      if (now !== wish) setMessage(wish ? T.notEnabled : T.notDisabled);
    } catch (e) {
      let now = before;
      try {
        now = await cmd.loginItemIsEnabled();
      } catch {
        // keep the state the main screen last knew
      }
      report(now);
      setMessage(errorText(e));
    } finally {
      setToggling(false);
    }
  };

  const install = async () => {
    setCliError('');
    setInstalling(true);
    try {
      const s = await cmd.installCli();
      setCli(s);
    } catch (e) {
      // The last status stays and keeps deciding the row, so a retry is possible.
      setCliError(errorText(e));
    } finally {
      setInstalling(false);
    }
  };

  const action = cliInstallAction(cli, installing, cliError);
  const label = cliStateLabel(cli, cliError);
  const pathHint = !cliError && cli?.pathHint ? cli.pathHint : '';

  return (
    <DialogFrame
      width="settings"
      className="settings-dialog"
      titleId="settings-title"
      title={T.title}
      subtitle={T.subtitle}
      onCloseButton={props.onClose}
      onBackdrop={props.onClose}
      onEscape={() => {
        if (!props.escapeDisabled) props.onClose();
      }}
    >
      <section className="settings-section">
        <h3 className="settings-heading">{T.appHeading}</h3>
        {message ? (
          <p className="settings-hint app-hint error" title={message}>
            {message}
          </p>
        ) : (
          <p className="settings-hint app-hint">{T.appHint}</p>
        )}
        <label className="settings-row settings-check">
          <span className="settings-label">{T.launchAtLogin}</span>
          <input
            type="checkbox"
            checked={props.launchAtLogin}
            disabled={toggling}
            onChange={(e) => void switchLoginItem(e.target.checked)}
          />
        </label>
      </section>
      <section className="settings-section">
        <h3 className="settings-heading">{T.cliHeading}</h3>
        <p className={cliError ? 'settings-hint cli-hint error' : 'settings-hint cli-hint'}>{cliDetailText(cli, cliError)}</p>
        {pathHint ? <pre className="path-hint">{pathHint}</pre> : null}
        <div className="settings-row">
          <span className="settings-label cli-state" title={label}>
            {label}
          </span>
          <button type="button" className={action.primary ? 'primary' : undefined} disabled={!action.enabled} onClick={install}>
            {action.label}
          </button>
        </div>
      </section>
      <section className="settings-section">
        <h3 className="settings-heading">{T.versionHeading}</h3>
        <p className="settings-hint">{T.versionHint(props.currentVersion)}</p>
        <div className="settings-row">
          <span className="settings-label">{props.updateAvailable ? T.updateOffered : T.updateAuto}</span>
          <button type="button" className={props.updateAvailable ? 'primary' : undefined} onClick={props.onCheckUpdate}>
            {props.updateAvailable ? T.viewUpdate : T.checkUpdate}
          </button>
        </div>
      </section>
    </DialogFrame>
  );
}
