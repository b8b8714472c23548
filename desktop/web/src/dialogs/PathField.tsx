// A text field for a path with a button that opens the native open dialog.
// One `pickingRef` is shared by every field of the editor: it counts the
// pickers asked for, each until 300 ms after its dialog has answered, so the
// Escape that dismissed a native dialog cannot also close the editor behind
// it, and the end of one picker cannot lift the guard of another still open.

import { useContext, useId, useState, type ReactNode } from 'react';
import { cmd } from '../bridge';
import { errorText } from '../common/format';
import type { OpenDialogOptions } from '../types';
import { pickerStart } from './runConfig';
import { FolderIcon } from '../icons';
import { FieldsLocked } from './locked';

export const pickerGuardMs = 300;

interface Props {
  label: string;
  value: string;
  placeholder?: string;
  title: string;
  directory: boolean;
  defaultPath?: string;
  // The folder a relative typed path is taken from.
  base?: string;
  filters?: { name: string; extensions: string[] }[];
  className?: string;
  note?: string;
  noteError?: string;
  trailing?: ReactNode;
  pickingRef: { current: number };
  onChange: (value: string) => void;
}

export function PathField(props: Props) {
  const [pickError, setPickError] = useState('');
  const id = useId();
  const locked = useContext(FieldsLocked);

  const pick = async () => {
    setPickError('');
    props.pickingRef.current += 1;
    const options: OpenDialogOptions = { title: props.title, multiple: false, directory: props.directory };
    const start = pickerStart(props.value, props.defaultPath, props.base);
    if (start !== undefined) options.defaultPath = start;
    if (props.filters) options.filters = props.filters;
    try {
      const chosen = await cmd.dialogOpen(options);
      if (typeof chosen === 'string') props.onChange(chosen);
    } catch (e) {
      setPickError(errorText(e));
    } finally {
      setTimeout(() => {
        props.pickingRef.current -= 1;
      }, pickerGuardMs);
    }
  };

  return (
    <div className={'field path-field' + (props.className ? ' ' + props.className : '')}>
      <label className="field-label" htmlFor={id}>
        {props.label}
      </label>
      <div className="path-row">
        <input
          id={id}
          type="text"
          value={props.value}
          placeholder={props.placeholder}
          title={props.value}
          spellCheck={false}
          readOnly={locked}
          onChange={(e) => props.onChange(e.target.value)}
        />
        <button type="button" className="picker-btn" aria-label={props.title} title={props.title} disabled={locked} onClick={pick}>
          <FolderIcon />
        </button>
        {props.trailing}
      </div>
      {props.note ? <span className="field-note">{props.note}</span> : null}
      {props.noteError ? <span className="field-note error">{props.noteError}</span> : null}
      {pickError ? <span className="field-note error">{pickError}</span> : null}
    </div>
  );
}
