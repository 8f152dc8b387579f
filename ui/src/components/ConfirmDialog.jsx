import './dialogs.css';

// A confirmation dialog on a dimmed background; a click on the background does nothing.
export default function ConfirmDialog({ title, children, actions, className = '' }) {
  return (
    <div className="modal-backdrop">
      <div className={`modal modal-dialog delete-confirm-dialog ${className}`.trim()} role="dialog" aria-modal="true" aria-label={title}>
        <h3>{title}</h3>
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
