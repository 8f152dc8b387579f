import './dialogs.css';

// A file name or an id on a line of its own, never broken inside; cut with an
// ellipsis (the whole of it in the tooltip) only when even that line is too short.
export function DialogName({ name, as: Tag = 'strong' }) {
  return (
    <Tag className="dialog-name" title={name}>
      {name}
    </Tag>
  );
}

// A confirmation dialog on a dimmed background; a click on the background does
// nothing. A `name` (the file or the id it is about) goes below the title.
export default function ConfirmDialog({ title, name, children, actions, className = '' }) {
  return (
    <div className="modal-backdrop">
      <div
        className={`modal modal-dialog delete-confirm-dialog ${className}`.trim()}
        role="dialog"
        aria-modal="true"
        aria-label={name ? `${title} ${name}` : title}
      >
        <h3>
          {title}
          {name && <DialogName name={name} as="span" />}
        </h3>
        <div className="delete-confirm-body">{children}</div>
        <div className="delete-confirm-actions">{actions}</div>
      </div>
    </div>
  );
}


// "Cancel" and the dialog's own action ("primary" or "danger").
export function CancelAndAct({ cancelLabel, onCancel, label, onAct, kind = 'primary', disabled = false }) {
  return (
    <>
      <button type="button" className="secondary" onClick={onCancel}>
        {cancelLabel}
      </button>
      <button type="button" className={kind} disabled={disabled} onClick={onAct}>
        {label}
      </button>
    </>
  );
}

// A dialog that follows a long operation: its message (in the error style when
// it failed), what the caller adds below, and "Confirm" once it has ended.
export function ProgressDialog({ title, className, state, message, messageClass, confirmLabel, onConfirm, children }) {
  return (
    <ConfirmDialog
      title={title}
      className={className}
      actions={
        state !== 'running' && (
          <button type="button" className="primary" onClick={onConfirm}>
            {confirmLabel}
          </button>
        )
      }
    >
      <p className={state === 'error' ? 'backup-progress-error' : messageClass}>{message}</p>
      {children}
    </ConfirmDialog>
  );
}
