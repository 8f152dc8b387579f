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

