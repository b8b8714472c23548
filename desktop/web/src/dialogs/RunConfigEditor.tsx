// The run configuration editor. It edits a whole draft held by the main
// screen and checks nothing itself: the engine validates on save and its
// message goes to the screen's message line. Secret values never come back
// from the engine; a secret row left empty keeps the stored value.

import { Fragment, useContext, useId, type ReactNode } from 'react';
import { platformMark } from '../common/format';
import type { BuildType, EnvVar, RunConfig } from '../types';
import { DialogFrame } from './DialogFrame';
import { PathField } from './PathField';
import {
  nodeScriptChoices,
  nodeScriptNotes,
  overrideNote,
  platformTexts,
  readinessChoices,
  shownWorkingDirectory,
  storedWorkingDirectory,
} from './runConfig';
import { BUILD_TYPE_LABELS, dialogTexts, editorTexts as T } from '../texts';
import { useMavenHomeCheck } from './useMavenHomeCheck';
import { FieldsLocked } from './locked';

// Fixed once when the page loads, like the root's data-os.
const platform = platformTexts(platformMark(typeof navigator === 'undefined' ? '' : navigator.platform));

export interface RunConfigEditorProps {
  draft: RunConfig;
  buildType: BuildType;
  launcher: string;
  scripts: string[];
  projectName: string;
  projectPath: string;
  profiles: string[];
  // Any action under way: the footer's actions wait for it.
  busy: boolean;
  // The editor's own save or copy under way: the fields wait for it too.
  locked: boolean;
  pickingRef: { current: number };
  onChange: (draft: RunConfig) => void;
  onClose: () => void;
  onSave: () => void;
  onDuplicate: () => void;
  onDelete: () => void;
  onCreate: () => void;
}

// A field's frame: its label bound to the control it holds.
function LabelledField(props: { label: string; className?: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className={'field' + (props.className ? ' ' + props.className : '')}>
      <label className="field-label" htmlFor={id}>
        {props.label}
      </label>
      {props.children(id)}
    </div>
  );
}

function TextField(props: {
  label: string;
  value: string;
  placeholder?: string;
  className?: string;
  list?: string;
  onChange: (value: string) => void;
}) {
  const locked = useContext(FieldsLocked);
  return (
    <LabelledField label={props.label} className={props.className}>
      {(id) => (
        <input
          id={id}
          type="text"
          value={props.value}
          placeholder={props.placeholder}
          list={props.list}
          spellCheck={false}
          readOnly={locked}
          onChange={(e) => props.onChange(e.target.value)}
        />
      )}
    </LabelledField>
  );
}

function SelectField(props: {
  label: string;
  value: string;
  choices: { value: string; label: string }[];
  className?: string;
  onChange: (value: string) => void;
}) {
  const locked = useContext(FieldsLocked);
  return (
    <LabelledField label={props.label} className={props.className}>
      {(id) => (
        <select id={id} value={props.value} disabled={locked} onChange={(e) => props.onChange(e.target.value)}>
          {props.choices.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
      )}
    </LabelledField>
  );
}

function Section(props: { heading: string; hint: string; children: ReactNode; notes?: ReactNode }) {
  return (
    <section className="build-section">
      <h3 className="section-heading">{props.heading}</h3>
      <p className="section-hint">{props.hint}</p>
      <div className="editor-grid">{props.children}</div>
      {props.notes}
    </section>
  );
}

function OverrideBox(props: { checked: boolean; onChange: (checked: boolean) => void }) {
  const locked = useContext(FieldsLocked);
  return (
    <label className="override">
      <input type="checkbox" checked={props.checked} disabled={locked} onChange={(e) => props.onChange(e.target.checked)} />
      {T.override}
    </label>
  );
}

type Set = (patch: Partial<RunConfig>) => void;

function JvmAndProgramArgs({ draft, set }: { draft: RunConfig; set: Set }) {
  return (
    <>
      <TextField className="span-2" label={T.jvmArgs} value={draft.jvmArgs} placeholder={T.jvmArgsPlaceholder} onChange={(v) => set({ jvmArgs: v })} />
      <TextField
        className="span-2"
        label={T.programArgs}
        value={draft.programArgs}
        placeholder={T.programArgsJavaPlaceholder}
        onChange={(v) => set({ programArgs: v })}
      />
    </>
  );
}

function NodeSection({ draft, set, launcher, scripts }: { draft: RunConfig; set: Set; launcher: string; scripts: string[] }) {
  const notes = nodeScriptNotes(draft.script, scripts);
  return (
    <Section
      heading={T.nodeHeading}
      hint={T.nodeHint(launcher)}
      notes={notes.map((n) => (
        <p key={n} className="section-note">
          {n}
        </p>
      ))}
    >
      <SelectField className="span-2" label={T.script} value={draft.script} choices={nodeScriptChoices(draft.script, scripts)} onChange={(v) => set({ script: v })} />
      <TextField
        className="span-2"
        label={T.programArgs}
        value={draft.programArgs}
        placeholder={T.programArgsNodePlaceholder}
        onChange={(v) => set({ programArgs: v })}
      />
    </Section>
  );
}

function MavenSection(props: { draft: RunConfig; set: Set; launcher: string; pickingRef: { current: number } }) {
  const { draft, set, pickingRef } = props;
  const check = useMavenHomeCheck(draft.mavenHome);
  return (
    <Section heading={T.mavenHeading} hint={T.mavenHint(props.launcher)}>
      <PathField
        className="span-2"
        label={T.mavenHome}
        value={draft.mavenHome}
        placeholder={platform.mavenHomePlaceholder}
        title={T.mavenHomePicker}
        directory
        note={check.note}
        noteError={check.error}
        pickingRef={pickingRef}
        onChange={(v) => set({ mavenHome: v })}
      />
      <PathField
        className="span-2"
        label={T.userSettingsFile}
        value={draft.userSettingsFile}
        placeholder={T.userSettingsPlaceholder}
        title={T.userSettingsPicker}
        directory={false}
        note={overrideNote(draft.userSettingsFile, draft.userSettingsOverride, T.userSettingsUnused)}
        trailing={<OverrideBox checked={draft.userSettingsOverride} onChange={(c) => set({ userSettingsOverride: c })} />}
        pickingRef={pickingRef}
        onChange={(v) => set({ userSettingsFile: v })}
      />
      <PathField
        className="span-2"
        label={T.localRepository}
        value={draft.localRepository}
        title={T.localRepositoryPicker}
        directory
        note={overrideNote(draft.localRepository, draft.localRepositoryOverride, T.localRepositoryUnused)}
        trailing={<OverrideBox checked={draft.localRepositoryOverride} onChange={(c) => set({ localRepositoryOverride: c })} />}
        pickingRef={pickingRef}
        onChange={(v) => set({ localRepository: v })}
      />
      <TextField className="span-2" label={T.mavenArgs} value={draft.buildArgs} placeholder={T.mavenArgsPlaceholder} onChange={(v) => set({ buildArgs: v })} />
      <JvmAndProgramArgs draft={draft} set={set} />
    </Section>
  );
}

function GradleSection({ draft, set, launcher }: { draft: RunConfig; set: Set; launcher: string }) {
  return (
    <Section heading={T.gradleHeading} hint={T.gradleHint(launcher)}>
      <TextField className="span-2" label={T.gradleArgs} value={draft.buildArgs} placeholder={T.gradleArgsPlaceholder} onChange={(v) => set({ buildArgs: v })} />
      <JvmAndProgramArgs draft={draft} set={set} />
    </Section>
  );
}

function JarSection(props: { draft: RunConfig; set: Set; projectPath: string; pickingRef: { current: number } }) {
  const { draft, set } = props;
  return (
    <Section heading={T.jarHeading} hint={T.jarHint}>
      <PathField
        className="span-2"
        label={T.jarPath}
        value={draft.jarPath}
        placeholder={T.jarPlaceholder}
        title={T.jarPicker}
        directory={false}
        defaultPath={props.projectPath}
        base={props.projectPath}
        filters={[{ name: 'JAR', extensions: ['jar'] }]}
        pickingRef={props.pickingRef}
        onChange={(v) => set({ jarPath: v })}
      />
      <JvmAndProgramArgs draft={draft} set={set} />
    </Section>
  );
}

// The engine deletes the stored value of a row saved as not secret; the row
// says so rather than claim the value is kept.
function dropsSecret(row: EnvVar): boolean {
  return row.hasSecret && !row.secret;
}

function valuePlaceholder(row: EnvVar): string {
  if (dropsSecret(row)) return T.envSecretDropPlaceholder;
  return row.hasSecret ? T.envSecretPlaceholder(platform.secretStoreLabel) : T.envValuePlaceholder;
}

function EnvRows({ rows, onRows }: { rows: EnvVar[]; onRows: (rows: EnvVar[]) => void }) {
  const put = (i: number, patch: Partial<EnvVar>) => onRows(rows.map((r, j) => (j === i ? { ...r, ...patch } : r)));
  const locked = useContext(FieldsLocked);
  return (
    <section className="env-block">
      <div className="env-head">
        <h3 className="section-heading">{T.envHeading}</h3>
        <button type="button" disabled={locked} onClick={() => onRows([...rows, { key: '', value: '', secret: false, hasSecret: false }])}>
          {T.envAdd}
        </button>
      </div>
      {rows.map((row, i) => (
        <Fragment key={i}>
        <div className="env-row">
          <input
            type="text"
            className="env-key"
            aria-label={T.envKeyPlaceholder}
            placeholder={T.envKeyPlaceholder}
            value={row.key}
            spellCheck={false}
            readOnly={locked}
            onChange={(e) => put(i, { key: e.target.value })}
          />
          <input
            type={row.secret ? 'password' : 'text'}
            className="env-value"
            aria-label={T.envValuePlaceholder}
            placeholder={valuePlaceholder(row)}
            value={row.value}
            autoComplete={row.secret ? 'new-password' : 'off'}
            spellCheck={false}
            readOnly={locked}
            onChange={(e) => put(i, { value: e.target.value })}
          />
          <label className="env-secret">
            <input type="checkbox" checked={row.secret} disabled={locked} onChange={(e) => put(i, { secret: e.target.checked })} />
            {T.envSecret}
          </label>
          <button type="button" className="env-remove" disabled={locked} onClick={() => onRows(rows.filter((_, j) => j !== i))}>
            {T.envRemove}
          </button>
        </div>
        {dropsSecret(row) && <p className="env-row-note">{T.envSecretDropNote(platform.secretStoreLabel)}</p>}
        </Fragment>
      ))}
      <p className="env-note">{T.envSecretNote(platform.secretStoreLabel)}</p>
    </section>
  );
}

export function RunConfigEditor(props: RunConfigEditorProps) {
  const { draft, buildType, busy, locked, pickingRef } = props;
  const set: Set = (patch) => {
    if (!locked) props.onChange({ ...draft, ...patch });
  };
  const node = buildType === 'node';
  const stored = draft.id !== '';
  const profilesId = props.profiles.length > 0 ? 'spring-profile-options' : undefined;
  const close = () => props.onClose();

  let section: ReactNode;
  if (buildType === 'node') section = <NodeSection draft={draft} set={set} launcher={props.launcher} scripts={props.scripts} />;
  else if (buildType === 'maven') section = <MavenSection draft={draft} set={set} launcher={props.launcher} pickingRef={pickingRef} />;
  else if (buildType === 'gradle') section = <GradleSection draft={draft} set={set} launcher={props.launcher} />;
  else section = <JarSection draft={draft} set={set} projectPath={props.projectPath} pickingRef={pickingRef} />;

  return (
    <DialogFrame
      width="wide"
      className="run-config-editor"
      titleId="run-config-title"
      title={stored ? T.titleEdit : T.titleNew}
      chip={<span className={'kind ' + buildType}>{BUILD_TYPE_LABELS[buildType] ?? buildType}</span>}
      subtitle={props.projectName + ' · ' + props.launcher}
      onCloseButton={close}
      onBackdrop={close}
      onEscape={() => {
        if (pickingRef.current === 0) close();
      }}
      footer={
        <>
          <div className="foot-group">
            <button type="button" disabled={busy} onClick={props.onCreate}>
              {T.create}
            </button>
            <button type="button" disabled={busy || !stored} onClick={props.onDuplicate}>
              {T.duplicate}
            </button>
            <button type="button" className="danger" disabled={busy || !stored} onClick={props.onDelete}>
              {T.remove}
            </button>
          </div>
          <div className="foot-group">
            <button type="button" onClick={close}>
              {dialogTexts.cancel}
            </button>
            {/* Pressed with the mouse it takes no focus: the field being
                edited keeps it through the save. */}
            <button type="button" className="primary" disabled={busy} onMouseDown={(e) => e.preventDefault()} onClick={props.onSave}>
              {T.save}
            </button>
          </div>
        </>
      }
    >
      <FieldsLocked.Provider value={locked}>
      <div className="editor-fields">
      <div className="editor-grid">
        <TextField label={T.name} value={draft.name} onChange={(v) => set({ name: v })} />
        <SelectField
          label={T.isDefault}
          value={draft.isDefault ? 'yes' : 'no'}
          choices={[
            { value: 'yes', label: T.yes },
            { value: 'no', label: T.no },
          ]}
          onChange={(v) => set({ isDefault: v === 'yes' })}
        />
        {node ? (
          <PathField
            label={T.nodePath}
            value={draft.nodePath}
            placeholder={platform.nodePathPlaceholder}
            title={T.nodePicker}
            directory={false}
            pickingRef={pickingRef}
            onChange={(v) => set({ nodePath: v })}
          />
        ) : (
          <PathField
            label={T.jdkPath}
            value={draft.javaHome}
            placeholder={platform.jdkPathPlaceholder}
            title={T.jdkPicker}
            directory
            pickingRef={pickingRef}
            onChange={(v) => set({ javaHome: v })}
          />
        )}
        <PathField
          label={T.workingDirectory}
          value={shownWorkingDirectory(draft, props.projectPath)}
          title={T.workingDirectoryPicker}
          directory
          pickingRef={pickingRef}
          onChange={(v) => set({ workingDirectory: storedWorkingDirectory(v, props.projectPath) })}
        />
        {!node && (
          <TextField
            label={T.springProfile}
            value={draft.springProfile}
            placeholder={T.springProfilePlaceholder}
            list={profilesId}
            onChange={(v) => set({ springProfile: v })}
          />
        )}
        <SelectField
          label={T.readyMode}
          value={draft.readyMode}
          choices={readinessChoices(buildType, draft.readyMode)}
          onChange={(v) => set({ readyMode: v })}
        />
        {draft.readyMode === 'http' && (
          <TextField
            className="span-2"
            label={T.readyUrl}
            value={draft.readyUrl}
            placeholder={node ? T.readyUrlNodePlaceholder : T.readyUrlJavaPlaceholder}
            onChange={(v) => set({ readyUrl: v })}
          />
        )}
      </div>
      {profilesId && (
        <datalist id={profilesId}>
          {props.profiles.map((p) => (
            <option key={p} value={p} />
          ))}
        </datalist>
      )}
      {section}
      <EnvRows rows={draft.envVars} onRows={(rows) => set({ envVars: rows })} />
      </div>
      </FieldsLocked.Provider>
    </DialogFrame>
  );
}
